// Glass behind floating windows on a private X server: nothing without a compositor;
// under xcompmgr the tint blends with the window below, a fill is made once, a region
// fades in unless animations are off and hides without a fade.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <fmt/format.h>

#include "core/highlight/highlight.h"
#include "desktop/app/linux_platform.h"
#include "desktop/platform/linux/windows/glass.h"
#include "desktop/platform/main_thread.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using test_support::wait_until;

using core::geometry::Rect;
using platform::LinuxPlatform;
namespace glass = platform::linux_glass;

// The composited screen's colour at a point, as "#rrggbb".
std::string screen_colour(int x, int y) {
  auto text = shell(fmt::format("import -window root -crop 1x1+{}+{} -depth 8 txt:- 2>/dev/null", x, y));
  std::smatch m;
  return std::regex_search(text, m, std::regex("#[0-9A-Fa-f]{6}")) ? m.str() : text;
}

int grey(const std::string& colour) { return colour.size() == 7 ? std::stoi(colour.substr(1, 2), nullptr, 16) : -1; }

// Whether a colour's grey is within the rounding of a blend of `expected`.
bool near(const std::string& colour, int expected) { return std::abs(grey(colour) - expected) <= 6; }

std::optional<glass::GlassState> state_of(const window_shell::AppHandle& app, GtkHarness& h, const std::string& label) {
  std::optional<glass::GlassState> state;
  platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    state = glass::glass_state(h.backend->native_window(label));
    return {};
  });
  return state;
}

// Builds an undecorated window at a place on the screen and shows it.
void place(const window_shell::AppHandle& app, GtkHarness& h, WindowSpec spec, int x, int y) {
  spec.decorations = false;
  spec.visible = false;
  spec.focused = false;
  auto label = spec.label;
  ASSERT_TRUE(app.create_window(std::move(spec)));
  gtk_window_move(h.backend->native_window(label), x, y);
  ASSERT_TRUE(app.set_visible(label, true));
}

TEST(LinuxGlass, WithoutACompositorTheCallsSucceedAndChangeNothing) {
  test_support::shared_x_server();
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<script>report(true)</script>");
  std::optional<glass::GlassState> after;
  std::string missing;
  h.until = [&](const window_shell::AppHandle& app) {
    EXPECT_EQ(linux.windows->hud_backdrop(), "hud");
    EXPECT_TRUE(linux.windows->fill_window_with_glass(app, "a", 24));
    EXPECT_TRUE(linux.windows->set_glass_region(app, "a", Rect{0, 0, 10, 10}, 4));
    EXPECT_TRUE(linux.windows->fill_window_with_glass(app, "gone", 24));  // not even looked for
    after = glass::glass_state(h.backend->native_window("a"));
    return true;
  };
  h.run([](const window_shell::AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .visible = false})); });
  EXPECT_FALSE(after);
}

TEST(LinuxGlass, UnderACompositorTheTintBlendsWithWhatLiesBelow) {
  auto& x = test_support::shared_x_server();
  x.start_compositor();
  GtkHarness h;
  LinuxPlatform linux;
  h.page("white.html", "<body style='margin:0;background:#fff'></body>");
  h.page("black.html", "<body style='margin:0;background:#000'></body>");
  h.page("clear.html", "<body style='margin:0'></body>");
  std::string dark_over_white, light_over_black, light_outside, hidden_over_black;
  std::string page_corner, shadow_below, shadow_left, beyond_shadow, frame_extents;
  std::vector<std::array<int, 4>> input_shape;
  std::optional<glass::GlassState> fill_again, faded_start, faded_end, hidden, shown_again, instant;
  std::string closed;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    place(app, h, {.label = "white", .url = "white.html", .width = 400, .height = 300}, 0, 0);
    place(app, h, {.label = "black", .url = "black.html", .width = 400, .height = 300}, 600, 0);
    // A window of our own that keeps the dark look, and one that follows the (light) theme.
    place(app, h, {.label = "hud-glass", .url = "clear.html", .width = 200, .height = 100, .transparent = true}, 100,
          100);
    place(app, h,
          {.label = "recording-controls", .url = "clear.html", .width = 200, .height = 100, .transparent = true}, 700,
          100);
    worker = std::thread([&, app] {
      // The fill grows the window about the place it has: wait until the window manager
      // has put it where it was asked to be (until then the server reports where GTK made it).
      EXPECT_TRUE(test_support::wait_until([&] {
        int left = -1, top = -1;
        platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
          gtk_window_get_position(h.backend->native_window("hud-glass"), &left, &top);
          return {};
        });
        return left == 100 && top == 100;
      }));
      EXPECT_EQ(linux.windows->hud_backdrop(), "glass");
      EXPECT_TRUE(linux.windows->fill_window_with_glass(app, "hud-glass", 12));
      EXPECT_TRUE(linux.windows->fill_window_with_glass(app, "hud-glass", 40));  // once: the first radius stays
      fill_again = state_of(app, h, "hud-glass");
      // A region that is not shown yet fades in.
      EXPECT_TRUE(linux.windows->set_glass_region(app, "recording-controls", Rect{20, 20, 160, 60}, 8));
      faded_start = state_of(app, h, "recording-controls");
      // The pages below have painted (until then their windows show the theme's
      // background), and the glass has faded in.
      EXPECT_TRUE(test_support::wait_until(
          [&] {
            return screen_colour(20, 20) == "#FFFFFF" && screen_colour(980, 280) == "#000000" &&
                   grey(screen_colour(800, 150)) > 100;
          },
          std::chrono::seconds(15), std::chrono::milliseconds(100)));
      EXPECT_TRUE(test_support::wait_until([&] {
        faded_end = state_of(app, h, "recording-controls");
        return faded_end && faded_end->opacity == 1;
      }));
      // The compositor shows the fade's last frame, and the filled window's, a moment
      // after they are drawn.
      EXPECT_TRUE(test_support::wait_until(
          [&] { return near(screen_colour(800, 150), 0x99) && near(screen_colour(200, 150), 0x73); },
          std::chrono::seconds(10), std::chrono::milliseconds(50)));
      dark_over_white = screen_colour(200, 150);
      // The filled page stays at (100, 100) 200 × 100; its shadow lies in the 20 px around.
      page_corner = screen_colour(150, 103);
      shadow_below = screen_colour(200, 210);
      shadow_left = screen_colour(95, 150);
      beyond_shadow = screen_colour(200, 226);
      platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(h.backend->native_window("hud-glass")));
        int count = 0, ordering = 0;
        XRectangle* rects =
            XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), ShapeInput, &count, &ordering);
        for (int i = 0; i < count; ++i)
          input_shape.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
        if (rects) XFree(rects);
        frame_extents = shell(fmt::format("xprop -id {} _GTK_FRAME_EXTENTS", GDK_WINDOW_XID(gdk)));
        return {};
      });
      light_over_black = screen_colour(800, 150);
      light_outside = screen_colour(710, 105);  // inside the window, outside the region
      // Hidden at once; shown again with a fade, or at once with animations off.
      EXPECT_TRUE(linux.windows->set_glass_region(app, "recording-controls", std::nullopt, 8));
      hidden = state_of(app, h, "recording-controls");
      EXPECT_TRUE(test_support::wait_until([&] { return grey(hidden_over_black = screen_colour(800, 150)) == 0; },
                                           std::chrono::seconds(10), std::chrono::milliseconds(50)));
      EXPECT_TRUE(linux.windows->set_glass_region(app, "recording-controls", Rect{0, 0, 200, 100}, 8));
      shown_again = state_of(app, h, "recording-controls");
      EXPECT_TRUE(linux.windows->set_glass_region(app, "recording-controls", std::nullopt, 8));
      g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
      EXPECT_TRUE(linux.windows->set_glass_region(app, "recording-controls", Rect{0, 0, 200, 100}, 8));
      instant = state_of(app, h, "recording-controls");
      g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
      closed = linux.windows->set_glass_region(app, "gone", Rect{0, 0, 1, 1}, 8).error().display();
      app.force_exit(0);
    });
  });
  worker.join();
  x.stop_compositor();

  ASSERT_TRUE(fill_again);
  EXPECT_EQ(fill_again->radius, 12);
  EXPECT_FALSE(fill_again->region);
  EXPECT_EQ(fill_again->shadow, glass::kShadowMargin);
  // The shadow darkens the white window below near the glass and fades out within the
  // margin; the glass itself is not darkened by it.
  EXPECT_NEAR(grey(page_corner), 0x73, 6) << page_corner;
  EXPECT_GT(grey(shadow_below), 0x90) << shadow_below;
  EXPECT_LT(grey(shadow_below), 0xF4) << shadow_below;
  EXPECT_LT(grey(shadow_left), 0xF4) << shadow_left;
  EXPECT_EQ(beyond_shadow, "#FFFFFF");
  EXPECT_EQ(input_shape, (std::vector<std::array<int, 4>>{{20, 20, 200, 100}}));
  EXPECT_NE(frame_extents.find("= 20, 20, 20, 20"), std::string::npos) << frame_extents;
  EXPECT_TRUE(fill_again->dark);
  ASSERT_TRUE(faded_start && faded_end);
  EXPECT_EQ(faded_start->opacity, 0);
  EXPECT_EQ(faded_end->opacity, 1);
  EXPECT_FALSE(faded_end->dark);
  // Black at 55 % over white is 0x73 grey; white at 60 % over black is 0x99.
  EXPECT_NEAR(grey(dark_over_white), 0x73, 6) << dark_over_white;
  EXPECT_NEAR(grey(light_over_black), 0x99, 6) << light_over_black;
  EXPECT_EQ(grey(light_outside), 0) << light_outside;
  ASSERT_TRUE(hidden && shown_again && instant);
  EXPECT_TRUE(hidden->hidden);
  EXPECT_EQ(grey(hidden_over_black), 0) << hidden_over_black;
  EXPECT_FALSE(shown_again->hidden);
  EXPECT_EQ(shown_again->opacity, 0);
  EXPECT_EQ(instant->opacity, 1);
  EXPECT_EQ(closed, "The window has closed.");
}

TEST(LinuxAccent, TheThemesSelectedBackgroundAtTheAlphaAsked) {
  test_support::shared_x_server();
  GtkHarness h;  // GTK on the test display
  auto accent = glass::accent_color(0.5);
  // Adwaita, the theme of a bare X session: #3584e4.
  EXPECT_EQ(accent, (glass::Tint{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, 0.5}));
  EXPECT_EQ(glass::accent_color(7).alpha, 1);
}

TEST(LinuxHighlight, TheChosenSwatchForTheAppearanceOrTheAccent) {
  test_support::shared_x_server();
  GtkHarness h;
  auto rgb = [](const glass::Tint& t) {
    return std::array{int(std::lround(t.red * 255)), int(std::lround(t.green * 255)), int(std::lround(t.blue * 255))};
  };
  const auto& green = core::highlight::swatches::all().at(6);
  ASSERT_EQ(green.id, "green");
  core::highlight::set("green");
  auto dark = green.rgb(true), light = green.rgb(false);
  EXPECT_EQ(rgb(glass::highlight_color(true, 1)), (std::array{int(dark.r), int(dark.g), int(dark.b)}));
  EXPECT_EQ(rgb(glass::highlight_color(false, 1)), (std::array{int(light.r), int(light.g), int(light.b)}));
  EXPECT_EQ(glass::highlight_color(true, 0.25).alpha, 0.25);
  core::highlight::set("system");
  EXPECT_EQ(glass::highlight_color(true, 0.5), glass::accent_color(0.5));
  // One past the end of the list: the accent colour.
  core::highlight::CURRENT.store(std::uint32_t(core::highlight::swatches::all().size() + 1));
  EXPECT_EQ(glass::highlight_color(false, 1), glass::accent_color(1));
  core::highlight::set("system");
}

}  // namespace
}  // namespace quorbit::desktop::testing
