// The native card column on a private X server: its shapes over the windows below,
// hover, buttons, Close All, gestures and keys (xdotool), timers on a manual clock, and
// the platform operations around it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/png/encode.h"
#include "core/time/time.h"
#include "desktop/app/linux_platform.h"
#include "desktop/platform/linux/tray/symbols.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/platform/web_cards.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/tests/fake_cards.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

namespace lc = desktop::preview::x11::cards;

// The cards are shown on a 1440 × 900 screen.
const bool screen_sized = (test_support::shared_screen_size() = {1440, 900}, true);
using records::CardButton;
using records::CardContent;
using records::CardSymbol;
using records::PreviewAction;
using namespace std::chrono_literals;

// Runs the test body on a worker while the shell's loop runs on the test's thread.
void with_loop(GtkHarness& h, std::function<void(const window_shell::AppHandle&)> body) {
  std::thread worker;
  h.run(
      [&](const window_shell::AppHandle& app) {
        worker = std::thread([&, app] {
          body(app);
          on_loop(app, [] { lc::forget_column(); });
          app.force_exit(0);
        });
      },
      120s);
  worker.join();
}

std::shared_ptr<const records::RgbaImage> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                                std::uint8_t b) {
  auto image = std::make_shared<records::RgbaImage>();
  image->width = w;
  image->height = h;
  image->pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = r;
    image->pixels[i + 1] = g;
    image->pixels[i + 2] = b;
    image->pixels[i + 3] = 255;
  }
  return image;
}

CardContent image_card(std::uint8_t r = 230, std::uint8_t g = 30, std::uint8_t b = 30) {
  CardContent c;
  c.face = records::ImageFace{solid(624, 416, r, g, b)};
  c.buttons = {{"Edit", PreviewAction::edit, CardSymbol::pencil},
               {"Copy", PreviewAction::copy, CardSymbol::doc_on_doc},
               {"Save to Pictures", PreviewAction::save, CardSymbol::folder},
               {"Pin", PreviewAction::pin, CardSymbol::pin},
               {"Dismiss", PreviewAction::dismiss, CardSymbol::xmark}};
  c.double_click_edits = c.drags_out = true;
  return c;
}

// An image card that closes by itself 5 s after it is left.
CardContent timed_card() {
  auto c = image_card();
  c.auto_close = 5;
  return c;
}

CardContent text_card(std::string text) {
  CardContent c;
  c.face = records::TextFace{std::move(text)};
  c.buttons = {{"Dismiss", PreviewAction::dismiss, CardSymbol::xmark}};
  return c;
}

CardContent color_card(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  CardContent c;
  c.face = records::ColorFace{fmt::format("#{:02X}{:02X}{:02X}", r, g, b), r, g, b};
  c.buttons = {{"Copy HEX", PreviewAction::copy, CardSymbol::hex},
               {"Copy RGB", PreviewAction::copy_rgb, CardSymbol::rgb},
               {"Dismiss", PreviewAction::dismiss, CardSymbol::xmark}};
  return c;
}

CardContent break_card(std::optional<double> seconds_left, double total = 120) {
  CardContent c;
  records::BreakFace face{"Rest your eyes", "Look at something far away", std::nullopt, "eye", total};
  if (seconds_left)
    face.deadline = lc::clock().steady() +
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*seconds_left));
  c.face = face;
  c.buttons = {{"Snooze 5 minutes", PreviewAction::snooze, CardSymbol::clock},
               {"Pause breaks until tomorrow", PreviewAction::pause_today, CardSymbol::moon_zzz},
               {"End break", PreviewAction::dismiss, CardSymbol::xmark}};
  return c;
}

void set_animations(bool on) {
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", on ? TRUE : FALSE, nullptr);
}

// Shows cards (newest first in ids) and lays them out, on the loop.
void show_cards(const window_shell::AppHandle& app, const std::vector<std::pair<std::string, CardContent>>& cards) {
  on_loop(app, [&] {
    std::vector<std::string> ids;
    for (const auto& [id, content] : cards) {
      EXPECT_TRUE(lc::show(app, id, content));
      ids.insert(ids.begin(), id);
    }
    EXPECT_TRUE(lc::place(app, ids, 18, 10));
  });
}

std::optional<lc::CardFacts> facts(const window_shell::AppHandle& app, const std::string& id) {
  return on_loop(app, [&]() -> std::optional<lc::CardFacts> {
    for (auto& f : lc::cards())
      if (f.id == id) return f;
    return std::nullopt;
  });
}

// Waits (real time) until the condition holds on the loop, up to a limit.
bool eventually(const window_shell::AppHandle& app, const std::function<bool()>& condition,
                std::chrono::milliseconds limit = 5s) {
  return test_support::wait_until([&] { return on_loop(app, condition); }, limit, 30ms);
}

struct Rgb {
  double r, g, b;
};
// The mean colour of a rectangle of the screen.
Rgb mean_colour(int x, int y, int w, int h) {
  Display* d = XOpenDisplay(nullptr);
  Rgb sum{0, 0, 0};
  if (!d) return sum;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (image) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        unsigned long p = XGetPixel(image, i, j);
        sum.r += double((p >> 16) & 0xff), sum.g += double((p >> 8) & 0xff), sum.b += double(p & 0xff);
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  double n = double(w) * h;
  return {sum.r / n, sum.g / n, sum.b / n};
}

bool near(Rgb got, Rgb want, double tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}
void expect_colour(Rgb got, Rgb want, double tolerance, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// A window filling the screen below the column with 16 px stripes of two greens; it
// counts the clicks it receives.
struct PatternWindow {
  GtkWidget* window = nullptr;
  std::atomic<int> clicks{0};
};
gboolean draw_pattern(GtkWidget* w, cairo_t* cr, gpointer) {
  int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  for (int x = 0; x < width; x += 16) {
    cairo_set_source_rgb(cr, 0, (x / 16) % 2 ? 0.4 : 0.6, 0);
    cairo_rectangle(cr, x, 0, 16, height);
    cairo_fill(cr);
  }
  return TRUE;
}
gboolean pattern_click(GtkWidget*, GdkEventButton* e, gpointer user) {
  if (e->type == GDK_BUTTON_PRESS) ++static_cast<PatternWindow*>(user)->clicks;
  return TRUE;
}
void open_pattern(PatternWindow& p) {
  p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(p.window), FALSE);
  GdkRectangle r;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &r);
  gtk_window_move(GTK_WINDOW(p.window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(p.window), r.width, r.height);
  gtk_widget_set_app_paintable(p.window, TRUE);
  gtk_widget_add_events(p.window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(p.window, "draw", G_CALLBACK(draw_pattern), nullptr);
  g_signal_connect(p.window, "button-press-event", G_CALLBACK(pattern_click), &p);
  gtk_widget_show(p.window);
}
double pattern_green(int x) { return (x / 16) % 2 ? 0.4 * 255 : 0.6 * 255; }

TEST(NativeCards, CardsShowOverThePatternAndClicksBetweenThemPassThrough) {
  GtkHarness h;
  PatternWindow pattern;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    on_loop(app, [&] {
      set_animations(false);
      open_pattern(pattern);
    });
    ASSERT_TRUE(test_support::wait_until([] {
      return near(mean_colour(2, 2, 12, 4), {0, pattern_green(0), 0}, 3);
    })) << "the pattern was never drawn";
    show_cards(app, {{"preview-image", image_card(230, 30, 30)},
                     {"preview-text", text_card("Hello")},
                     {"preview-color", color_card(20, 40, 200)}});
    auto color = facts(app, "preview-color"), text = facts(app, "preview-text"), image = facts(app, "preview-image");
    ASSERT_TRUE(color && text && image);
    // Newest lowest, 170 px apart.
    EXPECT_NEAR(text->frame.y - color->frame.y, -170, 0.5);
    EXPECT_NEAR(image->frame.y - text->frame.y, -170, 0.5);
    GdkRectangle work = on_loop(app, [] {
      GdkRectangle w;
      gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &w);
      return w;
    });
    EXPECT_NEAR(color->frame.x, work.x + work.width - 18 - 240, 0.5);
    EXPECT_NEAR(color->frame.max_y(), std::min<double>(work.y + work.height, 900 - 128) - 18, 0.5);

    auto inner = [](const lc::CardFacts& f) { return std::tuple{int(f.frame.x) + 12, int(f.frame.y) + 12, 40, 40}; };
    auto [ix, iy, iw, ih] = inner(*image);
    // The three cards are drawn once the colour card (drawn last) shows its colour.
    (void)test_support::wait_until([&] {
      auto [left, top, width, height] = inner(*color);
      return near(mean_colour(left, top, width, height), {20, 40, 200}, 12);
    });
    expect_colour(mean_colour(ix, iy, iw, ih), {230, 30, 30}, 12, "image card");
    auto [tx, ty, tw, th] = inner(*text);
    (void)tw, (void)th;
    expect_colour(mean_colour(tx + 120, ty + 100, 40, 20), {250, 250, 250}, 8, "text card");
    auto [cx, cy, cw, ch] = inner(*color);
    expect_colour(mean_colour(cx, cy, cw, ch), {20, 40, 200}, 12, "colour card");

    // Between the cards and beside them the pattern shows unchanged.
    const int gap_y = int(color->frame.y) - 5, left_x = int(color->frame.x) - 40;
    for (int x : {int(color->frame.x) + 16 * 3, int(color->frame.x) + 16 * 8})
      expect_colour(mean_colour(x - x % 16 + 2, gap_y - 2, 12, 4), {0, pattern_green(x), 0}, 3, "gap");
    expect_colour(mean_colour(left_x - left_x % 16 + 2, int(color->frame.y) + 20, 12, 100),
                  {0, pattern_green(left_x), 0}, 3, "beside");

    // A click in the gap reaches the window below; a click on a card does not.
    shell(fmt::format("xdotool mousemove {} {} click 1", int(color->frame.x) + 100, gap_y));
    EXPECT_TRUE(eventually(app, [&] { return pattern.clicks.load() == 1; }));
    shell(fmt::format("xdotool mousemove {} {} click 1", int(color->frame.x) + 100, int(color->frame.y) + 40));
    // A click that went through would reach the pattern within this.
    EXPECT_TRUE(test_support::holds_for([&] { return pattern.clicks.load() == 1; }, 300ms));

    // The column never takes the keyboard (the WM input hint is false), and no window
    // manager frames it.
    const auto column = on_loop(app, [] { return GDK_WINDOW_XID(gtk_widget_get_window(lc::column_window())); });
    auto hints = shell(fmt::format("xprop -id {} WM_HINTS WM_NAME", column));
    EXPECT_NE(hints.find("Client accepts input or input focus: False"), std::string::npos) << hints;
    EXPECT_NE(hints.find("\"Quorbit screenshots\""), std::string::npos) << hints;
    EXPECT_NE(shell(fmt::format("xwininfo -id {}", column)).find("Override Redirect State: yes"), std::string::npos);
    on_loop(app, [&] {
      gtk_widget_destroy(pattern.window);
      set_animations(true);
    });
  });
}

// The right edge of the screen, top to bottom, at 20 points that no card covers: all of
// them reach the pattern below. The points skip the cards' rectangles with a margin.
int clicks_along_the_edge(const window_shell::AppHandle& app, PatternWindow& pattern,
                          const std::vector<lc::CardFacts>& cards) {
  const int before = pattern.clicks.load();
  int sent = 0;
  for (int y = 20; sent < 20 && y < 900; y += 20) {
    const int x = 1440 - 4;
    const bool on_card = std::ranges::any_of(cards, [&](const lc::CardFacts& c) {
      return x >= c.frame.x - 10 && x < c.frame.max_x() + 10 && y >= c.frame.y - 10 && y < c.frame.max_y() + 10;
    });
    if (on_card) continue;
    shell(fmt::format("xdotool mousemove {} {} click 1", x, y));
    ++sent;
    if (!eventually(
            app, [&] { return pattern.clicks.load() == before + sent; }, 2s))
      break;
  }
  return pattern.clicks.load() - before;
}

// The column under a compositing manager, where its window keeps its whole rectangle and
// only the input shape leaves the space beside the cards to the windows below.
TEST(NativeCards, TheColumnIsUnmappedWithoutACardAndLeavesTheEdgeToTheWindowsBelow) {
  GtkHarness h;
  PatternWindow pattern;
  test_support::shared_x_server().start_compositor();
  with_loop(h, [&](const window_shell::AppHandle& app) {
    on_loop(app, [&] {
      set_animations(false);
      open_pattern(pattern);
    });
    // Mapped is not yet on the screen: a click sent before the compositor shows the
    // window goes to the root.
    ASSERT_TRUE(test_support::wait_until([] {
      return near(mean_colour(2, 2, 12, 4), {0, pattern_green(0), 0}, 3);
    })) << "the pattern was never drawn";
    ASSERT_TRUE(on_loop(app, [&] { return lc::prepare(app).has_value(); }));
    auto column_mapped = [] { return lc::column_window() && gtk_widget_get_mapped(lc::column_window()); };
    EXPECT_FALSE(on_loop(app, column_mapped));
    EXPECT_EQ(clicks_along_the_edge(app, pattern, {}), 20);

    show_cards(app, {{"preview-edge", image_card()}});
    ASSERT_TRUE(eventually(app, column_mapped));
    auto card = facts(app, "preview-edge");
    ASSERT_TRUE(card);
    EXPECT_EQ(clicks_along_the_edge(app, pattern, {*card}), 20);
    const int before = pattern.clicks.load();
    shell(fmt::format("xdotool mousemove {} {} click 1", int(card->frame.x) + 120, int(card->frame.y) + 60));
    EXPECT_TRUE(eventually(app, [&] { return facts(app, "preview-edge")->hovered; }));
    EXPECT_EQ(pattern.clicks.load(), before);

    // The last card gone, the column is gone too.
    on_loop(app, [&] { lc::dismiss(app, "preview-edge"); });
    EXPECT_TRUE(eventually(app, [&] { return !column_mapped(); }));
    EXPECT_EQ(clicks_along_the_edge(app, pattern, {}), 20);
    on_loop(app, [&] {
      gtk_widget_destroy(pattern.window);
      set_animations(true);
    });
  });
  test_support::shared_x_server().stop_compositor();
}

// Card actions that record what ran; dismiss closes the card as the preview state would.
struct RecordedActions {
  std::mutex mutex;
  std::vector<std::pair<std::string, PreviewAction>> ran;  // under mutex
  std::size_t count() {
    std::lock_guard lock(mutex);
    return ran.size();
  }
};
std::shared_ptr<FakeCards> install_recording(const window_shell::AppHandle& app, RecordedActions& record) {
  auto cards = FakeCards::offer(app);
  cards->set([&](FakeCards& actions) {
    actions.perform = [app, &record](const std::string& id, PreviewAction action) {
      {
        std::lock_guard lock(record.mutex);
        record.ran.emplace_back(id, action);
      }
      records::CardFeedback outcome;
      if (action == PreviewAction::dismiss) {
        on_loop(app, [&] { lc::dismiss(app, id); });
        outcome.closing = true;
      }
      if (action == PreviewAction::copy) {
        auto png = core::png::encode(*solid(8, 8, 230, 30, 30), core::png::Encoding::rgba_srgb);
        if (png && app.clipboard().write_png(*png).get()) outcome.message = "Copied";
      }
      return outcome;
    };
    actions.library_hint = [] { return false; };
  });
  return cards;
}

void advance(const window_shell::AppHandle& app, core::ManualClock& clock, double seconds) {
  clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
  on_loop(app, [] { lc::run_due_timers(); });
}

// The point at card coordinates (x, y) on the screen.
std::pair<int, int> at(const lc::CardFacts& card, double x, double y) {
  return {int(card.frame.x + x), int(card.frame.y + y)};
}
void move_to(std::pair<int, int> p) { shell(fmt::format("xdotool mousemove {} {}", p.first, p.second)); }

TEST(NativeCards, HoverShowsTheStripCopySaysCopiedAndCloseAllNeedsTwoClosableCards) {
  GtkHarness h;
  RecordedActions record;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    install_recording(app, record);
    on_loop(app, [] { set_animations(false); });
    show_cards(app, {{"preview-1", image_card()}, {"preview-2", image_card()}});
    auto card = facts(app, "preview-2");
    ASSERT_TRUE(card);
    move_to(at(*card, 120, 60));
    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-2") && lc::find("preview-2")->hovered; }));
    // The bottom 46 rows turn dark (the button strip); the rows above keep the picture.
    auto [sx, sy] = at(*card, 3, 118);
    const Rgb strip{36 * 0.95 + 230 * 0.05, 36 * 0.95 + 30 * 0.05, 36 * 0.95 + 30 * 0.05};
    (void)test_support::wait_until([&] { return near(mean_colour(sx, sy, 8, 38), strip, 10); });
    expect_colour(mean_colour(sx, sy, 8, 38), strip, 10, "strip");
    auto [px, py] = at(*card, 20, 60);
    expect_colour(mean_colour(px, py, 40, 40), {230, 30, 30}, 12, "picture");
    // Two closable cards: Close All shows while one is hovered.
    EXPECT_TRUE(on_loop(app, [] { return lc::close_all_frame().has_value(); }));

    // Copy (the second of five buttons) puts the PNG on the clipboard and says so.
    move_to(at(*card, 74, 137));
    shell("xdotool click 1");
    EXPECT_TRUE(eventually(app, [&] {
      auto f = lc::cards();
      return std::any_of(f.begin(), f.end(), [](auto& c) { return c.id == "preview-2" && c.pill == "Copied"; });
    }));
    auto png = shell("xclip -selection clipboard -t image/png -o | head -c 8 | od -An -tx1");
    EXPECT_NE(png.find("89 50 4e 47"), std::string::npos) << png;

    // One closable card and a break card: Close All never shows.
    on_loop(app, [] { lc::forget_column(); });
    shell("xdotool mousemove 10 10");
    show_cards(app, {{"break-reminder", break_card(60)}, {"preview-3", image_card()}});
    card = facts(app, "preview-3");
    ASSERT_TRUE(card);
    move_to(at(*card, 120, 60));
    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-3") && lc::find("preview-3")->hovered; }));
    EXPECT_FALSE(on_loop(app, [] { return lc::close_all_frame().has_value(); }));
    on_loop(app, [] { set_animations(true); });
  });
}

TEST(NativeCards, SwipesThrowCardsAndKeysDismissThem) {
  GtkHarness h;
  RecordedActions record;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    auto cards = install_recording(app, record);
    on_loop(app, [] { set_animations(false); });
    show_cards(app, {{"preview-s", image_card()}});
    auto card = facts(app, "preview-s");
    ASSERT_TRUE(card);
    const double home = card->frame.x;
    // 69 px to the right settles back home; 70 px throws the card away.
    for (int distance : {69, 70}) {
      auto [x, y] = at(*card, 60, 50);
      shell(fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {} mousemove {} {} mouseup 1", x, y, x + 10,
                        y, x + distance, y));
      if (distance == 69) {
        EXPECT_TRUE(eventually(app, [&] {
          auto f = lc::cards();
          return f.size() == 1 && std::abs(f[0].frame.x - home) < 0.5;
        }));
        EXPECT_EQ(record.count(), 0u);
      }
    }
    EXPECT_TRUE(eventually(app, [] { return lc::cards().empty(); }));
    ASSERT_EQ(record.count(), 1u);
    EXPECT_EQ(record.ran[0], std::pair(std::string("preview-s"), PreviewAction::dismiss));

    // Escape over a card dismisses it.
    cards->set(
        [app](FakeCards& keys) { keys.dismiss = [app](const std::string& label) { return lc::dismiss(app, label); }; });
    show_cards(app, {{"preview-k1", image_card()}, {"preview-k2", image_card()}});
    auto k2 = facts(app, "preview-k2");
    move_to(at(*k2, 120, 60));

    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-k2") && lc::find("preview-k2")->hovered; }));
    shell("xdotool key Escape");
    EXPECT_TRUE(eventually(app, [] { return !lc::find("preview-k2"); }));
    show_cards(app, {{"preview-k3", image_card()}});
    auto k3 = facts(app, "preview-k3");
    move_to(at(*k3, 120, 60));
    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-k3") && lc::find("preview-k3")->hovered; }));
    const auto gap = at(*k3, 120, -5);  // between the two cards
    move_to(gap);
    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-k3") && !lc::find("preview-k3")->hovered; }));
    // Escape over the gap closes nothing: a card it closed would go within this.
    shell("xdotool key Escape");
    EXPECT_TRUE(eventually(app, [] { return lc::cards().size() == 2; }));
    EXPECT_TRUE(test_support::holds_for([&] { return on_loop(app, [] { return lc::cards().size(); }) == 2; }, 300ms));
    // Alt+Escape there closes all cards. (The test's window manager keeps Alt+Escape for
    // itself, so the key handler's call is made directly.)
    std::atomic<int> closed_all{0};
    cards->set([&](FakeCards& actions) { actions.close_all = [&] { ++closed_all; }; });
    EXPECT_TRUE(on_loop(app, [&] { return lc::dismiss_all_at({double(gap.first), double(gap.second)}); }));
    EXPECT_TRUE(eventually(app, [&] { return closed_all.load() == 1; }));
    EXPECT_FALSE(on_loop(app, [&] { return lc::dismiss_all_at({double(gap.first) - 300, double(gap.second)}); }));
    on_loop(app, [] { set_animations(true); });
  });
}

// A window elsewhere on the screen that takes drops of "text/uri-list".
struct DropWindow {
  GtkWidget* window = nullptr;
  std::mutex mutex;
  std::string uris;  // under mutex
};
void on_drop(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data, guint, guint time, gpointer user) {
  auto* drop = static_cast<DropWindow*>(user);
  const guchar* bytes = gtk_selection_data_get_data(data);
  int length = gtk_selection_data_get_length(data);
  {
    std::lock_guard lock(drop->mutex);
    if (bytes && length > 0) drop->uris.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
}
void open_drop(DropWindow& d) {
  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(d.window), 100, 100);
  gtk_window_set_default_size(GTK_WINDOW(d.window), 300, 300);
  GtkTargetEntry uri{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(d.window, GTK_DEST_DEFAULT_ALL, &uri, 1, GDK_ACTION_COPY);
  g_signal_connect(d.window, "drag-data-received", G_CALLBACK(on_drop), &d);
  gtk_widget_show(d.window);
}

TEST(NativeCards, DraggingUpCarriesTheCapturesFileOut) {
  GtkHarness h;
  DropWindow drop;
  const auto file = std::filesystem::temp_directory_path() / fmt::format("quorbit-drag-test-{}.png", ::getpid());
  {
    auto png = core::png::encode(*solid(8, 8, 1, 2, 3), core::png::Encoding::rgba_srgb);
    ASSERT_TRUE(png);
    std::ofstream(file, std::ios::binary) << *png;
  }
  with_loop(h, [&](const window_shell::AppHandle& app) {
    std::atomic<bool> asked{false};
    FakeCards::offer(app)->set([&](FakeCards& actions) {
      actions.drag_file = [&](const std::string&) -> std::expected<std::string, std::string> {
        asked = true;
        return file.string();
      };
    });
    on_loop(app, [&] {
      set_animations(false);
      open_drop(drop);
    });
    ASSERT_TRUE(eventually(app, [&] { return gtk_widget_get_mapped(drop.window) != 0; }));
    show_cards(app, {{"preview-d", image_card()}});
    auto card = facts(app, "preview-d");
    ASSERT_TRUE(card);
    auto [x, y] = at(*card, 100, 50);
    shell(fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {}", x, y, x, y - 4));
    // The card has asked for the file it drags out.
    ASSERT_TRUE(test_support::wait_until([&] { return asked.load(); }));
    for (int step = 1; step <= 8; ++step) {
      shell(fmt::format("xdotool mousemove {} {}", x - (x - 250) * step / 8, y - (y - 250) * step / 8));
      std::this_thread::sleep_for(80ms);
    }
    shell("xdotool mouseup 1");
    EXPECT_TRUE(eventually(app, [&] {
      std::lock_guard lock(drop.mutex);
      return !drop.uris.empty();
    }));
    {
      std::lock_guard lock(drop.mutex);
      EXPECT_NE(drop.uris.find("file://" + file.string()), std::string::npos) << drop.uris;
    }
    // The card stays, out of its drag again.
    EXPECT_TRUE(eventually(app, [] { return lc::find("preview-d") && !lc::find("preview-d")->dragging_out; }));
    on_loop(app, [&] {
      gtk_widget_destroy(drop.window);
      set_animations(true);
    });
  });
  std::filesystem::remove(file);
}

TEST(NativeCards, AccessibilityNamesCardsAndPressesTheirButtons) {
  GtkHarness h;
  RecordedActions record;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    install_recording(app, record);
    on_loop(app, [] { set_animations(false); });
    show_cards(app, {{"preview-a11y", image_card()}});
    on_loop(app, [&] {
      AtkObject* column = gtk_widget_get_accessible(lc::column_window());
      AtkObject* card = nullptr;
      for (int i = 0; i < atk_object_get_n_accessible_children(column); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(column, i);
        if (child && std::string(atk_object_get_name(child) ? atk_object_get_name(child) : "") == "Screenshot preview")
          card = child;
        else if (child)
          g_object_unref(child);
      }
      ASSERT_TRUE(card);
      std::vector<std::string> names;
      AtkObject* dismiss = nullptr;
      for (int i = 0; i < atk_object_get_n_accessible_children(card); ++i) {
        AtkObject* button = atk_object_ref_accessible_child(card, i);
        EXPECT_EQ(atk_object_get_role(button), ATK_ROLE_PUSH_BUTTON);
        names.emplace_back(atk_object_get_name(button));
        if (names.back() == "Dismiss")
          dismiss = button;
        else
          g_object_unref(button);
      }
      EXPECT_EQ(names, (std::vector<std::string>{"Edit", "Copy", "Save to Pictures", "Pin", "Dismiss"}));
      ASSERT_TRUE(dismiss && ATK_IS_ACTION(dismiss));
      EXPECT_TRUE(atk_action_do_action(ATK_ACTION(dismiss), 0));
      g_object_unref(dismiss);
      g_object_unref(card);
    });
    EXPECT_TRUE(eventually(app, [] { return lc::cards().empty(); }));
    EXPECT_EQ(record.count(), 1u);
    on_loop(app, [] { set_animations(true); });
  });
}

// Runs body with the column on a manual clock, animations off and actions recorded.
void with_manual_clock(GtkHarness& h, RecordedActions& record, core::ManualClock& clock,
                       const std::function<void(const window_shell::AppHandle&)>& body) {
  with_loop(h, [&](const window_shell::AppHandle& app) {
    on_loop(app, [&] {
      lc::set_clock(clock);
      set_animations(false);
    });
    install_recording(app, record);
    body(app);
    on_loop(app, [&] {
      lc::set_clock(core::system_clock());
      set_animations(true);
    });
  });
}

TEST(NativeCards, TimersFollowTheClock) {
  GtkHarness h;
  RecordedActions record;
  core::ManualClock clock;
  with_manual_clock(h, record, clock, [&](const window_shell::AppHandle& app) {
    const auto timed = timed_card();
    show_cards(app, {{"preview-a", timed}});
    // With animations off the card appears in place at once.
    auto placed = facts(app, "preview-a");
    ASSERT_TRUE(placed && placed->placed);
    EXPECT_NEAR(placed->frame.x + 240 + 18,
                on_loop(app,
                        [] {
                          GdkRectangle w;
                          gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &w);
                          return double(w.x + w.width);
                        }),
                0.5);

    // Automatic dismissal at 5.0 s, not 4.9 s.
    advance(app, clock, 4.9);
    EXPECT_EQ(record.count(), 0u);
    advance(app, clock, 0.1);
    EXPECT_TRUE(eventually(app, [&] { return record.count() == 1; }));

    // Never while hovered; the tooltip shows 0.65 s after the pointer enters a button.
    show_cards(app, {{"preview-b", timed}});
    on_loop(app, [&] {
      lc::CardView* card = lc::find("preview-b");
      ASSERT_TRUE(card);
      lc::pointer_update(*card, core::geometry::Point{13.5 + 16, 121 + 16});
    });
    advance(app, clock, 0.64);
    EXPECT_FALSE(facts(app, "preview-b")->tooltip);
    advance(app, clock, 0.01);
    EXPECT_EQ(facts(app, "preview-b")->tooltip, "Edit");
    advance(app, clock, 10);
    EXPECT_EQ(record.count(), 1u);
    on_loop(app, [&] { lc::pointer_update(*lc::find("preview-b"), std::nullopt); });
    advance(app, clock, 4.99);
    EXPECT_EQ(record.count(), 1u);
    advance(app, clock, 0.01);
    EXPECT_TRUE(eventually(app, [&] { return record.count() == 2; }));

    // The break card's countdown: 65.4 s left reads 1:06, then 1:05 0.41 s later.
    show_cards(app, {{"break-reminder", break_card(65.4)}});
    EXPECT_EQ(facts(app, "break-reminder")->countdown, "1:06");
    advance(app, clock, 0.41);
    EXPECT_EQ(facts(app, "break-reminder")->countdown, "1:05");
    advance(app, clock, 70);
    EXPECT_EQ(facts(app, "break-reminder")->countdown, "0:00");
    EXPECT_EQ(on_loop(app, [] { return lc::pending_timers(); }), 0u);
    on_loop(app, [&] { EXPECT_TRUE(lc::update(app, "break-reminder", break_card(std::nullopt))); });
    auto done = facts(app, "break-reminder");
    EXPECT_EQ(done->countdown, "Done");
    EXPECT_DOUBLE_EQ(done->ring, 1);
  });
}

TEST(NativeCards, PlatformOperationsRunOnTheLoopAndDismissNativeCardsFirst) {
  GtkHarness h;
  // A page under the card's label that would hear the web card's "preview-leave".
  h.page("index.html", R"(<script>
call("shell:event.listen", {event: "preview-leave", target: label}).then(() => call("listening"));
window.__quorbitEvent = (m) => { if (m.event === "preview-leave") report("left"); };
</script>)");
  std::atomic<bool> listening{false};
  h.commands["listening"] = [&](const window_shell::AppHandle&, IpcRequest& r) {
    listening = true;
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  h.until = [](const window_shell::AppHandle&) { return false; };
  platform::LinuxPlatform linux;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    EXPECT_TRUE(linux.preview_cards->draws_cards());
    // From this worker: the bodies run on the GTK loop.
    ASSERT_TRUE(linux.preview_cards->show_card(app, "preview-x", text_card("Native")));
    ASSERT_TRUE(linux.preview_cards->place_card_column(app, {"preview-x"}, 18, 10));
    EXPECT_TRUE(facts(app, "preview-x"));
    ASSERT_TRUE(app.create_window({.label = "preview-x", .width = 240, .height = 160, .focused = false}));
    ASSERT_TRUE(eventually(
        app, [&] { return listening.load(); }, 10s));
    // A native card is dismissed by the column: its namesake window hears nothing and
    // stays past the web card's closing delay.
    EXPECT_TRUE(linux.preview_cards->dismiss_card(app, "preview-x"));
    EXPECT_TRUE(eventually(app, [] { return lc::cards().empty(); }));
    EXPECT_TRUE(test_support::holds_for(
        [&] { return on_loop(app, [&] { return !h.reports.contains("preview-x") && app.window("preview-x"); }); },
        900ms));
    (void)on_loop(app, [&] { return app.destroy("preview-x"); });
    EXPECT_EQ(linux.preview_cards->dismiss_card(app, "preview-gone").error().display(),
              "The screenshot window has closed.");
    EXPECT_TRUE(linux.preview_cards->update_card(app, "preview-gone", text_card("x")));
  });
}

TEST(NativeCards, AnOperationWaitingWhenTheLoopQuitsIsInterrupted) {
  GtkHarness h;
  platform::LinuxPlatform linux;
  std::thread worker;
  std::optional<platform::Result<>> answer;
  std::chrono::steady_clock::time_point quit_at, answered_at;
  h.run([&](const window_shell::AppHandle& app) {
    worker = std::thread([&, app] {
      answer = linux.preview_cards->show_card(app, "preview-late", text_card("Late"));
      answered_at = std::chrono::steady_clock::now();
    });
    // The loop is held here until the worker's operation waits in its queue, then quits
    // without running it.
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (app.loop().pending() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(app.loop().pending(), 1u);
    quit_at = std::chrono::steady_clock::now();
    app.force_exit(0);
  });
  worker.join();
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error().display(), "The native window operation was interrupted.");
  EXPECT_LT(answered_at - quit_at, 2s);
  EXPECT_FALSE(lc::find("preview-late"));
}

TEST(NativeCards, HoveringCloseAllPostponesAutomaticDismissal) {
  GtkHarness h;
  RecordedActions record;
  core::ManualClock clock;
  with_manual_clock(h, record, clock, [&](const window_shell::AppHandle& app) {
    show_cards(app, {{"preview-p1", timed_card()}, {"preview-p2", timed_card()}});
    auto card = facts(app, "preview-p2");
    ASSERT_TRUE(card);
    move_to(at(*card, 120, 60));
    ASSERT_TRUE(eventually(app, [] { return lc::find("preview-p2") && lc::find("preview-p2")->hovered; }));
    auto control = on_loop(app, [] { return lc::close_all_frame(); });
    ASSERT_TRUE(control);
    // From the card onto Close All: the card's 5 s start as the pointer leaves it.
    move_to({int(control->x + control->width / 2), int(control->y + control->height / 2)});
    ASSERT_TRUE(eventually(app, [] { return lc::close_all_hovered() && !lc::find("preview-p2")->hovered; }));
    advance(app, clock, 5);
    EXPECT_EQ(record.count(), 0u);
    // Away from the column: the postponed dismissal comes 5 s after the first moment.
    shell("xdotool mousemove 10 10");
    ASSERT_TRUE(eventually(app, [] { return !lc::close_all_hovered(); }));
    advance(app, clock, 4.9);
    EXPECT_EQ(record.count(), 0u);
    advance(app, clock, 0.1);
    EXPECT_TRUE(eventually(app, [&] { return record.count() == 2; }));
  });
}

TEST(NativeCards, ABreakCardRedrawsOnlyWhenWhatItShowsChanges) {
  GtkHarness h;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    // The arrival with its motions, then the ring drains and the halo breathes.
    show_cards(app, {{"break-reminder", break_card(100, 120)}});
    // The arrival's motions are over once the placed card draws less than a frame in
    // four of a 60 Hz display over half a second.
    std::optional<std::uint64_t> last;
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          const auto now = on_loop(app, [] { return lc::draw_count(); });
          const bool calm =
              last && now - *last < 8 && facts(app, "break-reminder") && facts(app, "break-reminder")->placed;
          last = now;
          return calm;
        },
        10s, 500ms));
    const auto before = on_loop(app, [] { return lc::draw_count(); });
    std::this_thread::sleep_for(2s);
    const auto drawn = on_loop(app, [] { return lc::draw_count(); }) - before;
    // A redraw on every frame would be about 120; the visible steps are about a dozen a
    // second (half pixels of the ring, colour levels of the halo, the countdown).
    EXPECT_LE(drawn, 50u);
    EXPECT_GE(drawn, 4u);
    // And the ring still drains: its drawn fraction follows the clock.
    auto ring = facts(app, "break-reminder")->ring;
    EXPECT_NEAR(ring, (100 - 4.5) / 120, 0.03);
  });
}

TEST(NativeCards, BadInputLeavesCardsStanding) {
  GtkHarness h;
  with_loop(h, [&](const window_shell::AppHandle& app) {
    auto broken = image_card();
    auto pixels = std::make_shared<records::RgbaImage>();
    pixels->width = 100;
    pixels->height = 100;  // and no bytes: no image can be made
    broken.face = records::ImageFace{pixels};
    broken.buttons.push_back({"Mystery", std::nullopt, CardSymbol::xmark});
    show_cards(app, {{"preview-broken", broken}});
    on_loop(app, [&] {
      lc::CardView* card = lc::find("preview-broken");
      ASSERT_TRUE(card);
      EXPECT_FALSE(card->picture);
      lc::scroll(*card, std::numeric_limits<double>::quiet_NaN(), 0, true);
      lc::scroll(*card, std::numeric_limits<double>::infinity(), 0, false);
      EXPECT_EQ(card->scroll_offset, 0);
      EXPECT_EQ(lc::symbol_mask("no.such.symbol"), nullptr);
      // Drawn to an image: nothing fails.
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 160);
      cairo_t* cr = cairo_create(s);
      lc::draw_card(cr, *card, lc::now());
      cairo_destroy(cr);
      cairo_surface_destroy(s);
    });
    EXPECT_TRUE(facts(app, "preview-broken"));
  });
}

// Every symbol a card's button may show is drawn from the icon theme: one without a glyph
// leaves its button bare (the break card's "Pause breaks until tomorrow" was).
TEST(NativeCards, EveryButtonSymbolHasAGlyph) {
  for (int i = 0; i <= int(CardSymbol::link); ++i) {
    const auto symbol = CardSymbol(i);
    if (desktop::records::is_text_symbol(symbol)) continue;
    const auto name = desktop::records::symbol_name(symbol);
    EXPECT_EQ(platform::linux_symbols::render(name).outcome, platform::linux_symbols::Drawn::image) << name;
  }
}

TEST(NativeCards, CountdownTextAndCurves) {
  const std::pair<double, const char*> cases[] = {{65.4, "1:06"}, {65.0, "1:05"}, {0.2, "0:01"},
                                                  {0, "0:00"},    {-3, "0:00"},   {600, "10:00"}};
  for (auto [seconds, text] : cases) EXPECT_EQ(lc::countdown_text(seconds), text) << seconds;
  EXPECT_NEAR(lc::curves::linear.at(0.25), 0.25, 1e-9);
  EXPECT_NEAR(lc::curves::snap.at(1), 1, 1e-12);
  EXPECT_GT(lc::curves::glide.at(0.2), 0.5);  // the column's slide is mostly done early
}

}  // namespace
}  // namespace quorbit::desktop::testing
