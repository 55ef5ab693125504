// The recording guidance on a private X server under xcompmgr: the display is dimmed
// around a recorded area and not inside it, the panel passes clicks through, the panel's
// and the controls' window ids come back, and a late countdown tick after a clear brings
// nothing back while a newer generation does. The controls show undimmed above the
// shade, and once the countdown ring has drained the panel is not drawn again.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <fmt/format.h>

#include "desktop/app/linux_platform.h"
#include "desktop/app/placement.h"
#include "desktop/platform/linux/windows/monitors.h"
#include "desktop/platform/main_thread.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using platform::LinuxPlatform;

int grey_at(int x, int y) {
  auto text = shell(fmt::format("import -window root -crop 1x1+{}+{} -depth 8 txt:- 2>/dev/null", x, y));
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("#([0-9A-Fa-f]{2})[0-9A-Fa-f]{4}"))) return -1;
  return std::stoi(m.str(1), nullptr, 16);
}

// The number of input rectangles of a window (0: clicks pass through).
int input_rectangles(Window window) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, window, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

// Runs `work` on a thread of its own beside the loop of a GTK harness under xcompmgr that
// holds the recording controls' window (hidden, with the page `body`), given the first
// display's id; the loop ends once it returns.
template <class Work>
void beside_the_controls(const std::string& body, Work work) {
  auto& x = test_support::shared_x_server();
  x.start_compositor();
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", body);
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    ASSERT_TRUE(app.create_window(
        {.label = "recording-controls", .width = 344, .height = 48, .visible = false, .decorations = false}));
    GdkDisplay* gdk = gdk_display_get_default();
    const auto id =
        app::placement::display_id(platform::linux_platform::output_name(gdk, gdk_display_get_monitor(gdk, 0)));
    worker = std::thread([&, app, id] {
      work(app, linux, id);
      app.force_exit(0);
    });
  });
  if (worker.joinable()) worker.join();
}

TEST(LinuxVideoOverlay, DimsAroundTheAreaAndALateTickAfterAClearChangesNothing) {
  platform::Result<std::vector<std::uint32_t>> shown = std::vector<std::uint32_t>{}, late = shown, newer = shown;
  int outside = -1, inside = -1, cleared = -1, clicks = -1;
  beside_the_controls(
      "<body style='margin:0'></body>", [&](const window_shell::AppHandle& app, LinuxPlatform& linux, auto id) {
        platform::VideoOverlay overlay{.generation = 1,
                                       .window = std::nullopt,
                                       .display = id,
                                       .area = core::geometry::Rect{100, 100, 320, 240},
                                       .countdown = 3};
        shown = linux.recording_guidance->present_video_overlay(app, overlay);
        // Once the compositor has painted the panel, the root reads dimmed around the area.
        (void)test_support::wait_until([&] {
          outside = grey_at(20, 20);
          inside = grey_at(110, 110);
          return inside > 0 && std::abs(outside - inside * 0.58) <= 4;
        });
        shell("import -window root " + (std::filesystem::temp_directory_path() / "quorbit-video-overlay.png").string());
        if (shown && !shown->empty())
          (void)platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
            clicks = input_rectangles(shown->front());
            return {};
          });
        (void)linux.recording_guidance->clear_video_overlay(app, 1);
        overlay.countdown = 2;
        late = linux.recording_guidance->present_video_overlay(app, overlay);
        // The cleared panel leaves the screen, and the late tick must not bring it back
        // while the compositor gets half a second to paint whatever it would have.
        (void)test_support::wait_until([&] { return (cleared = grey_at(20, 20)) == inside; });
        (void)test_support::holds_for([&] { return (cleared = grey_at(20, 20)) == inside; },
                                      std::chrono::milliseconds(500));
        overlay.generation = 2;
        newer = linux.recording_guidance->present_video_overlay(app, overlay);
        (void)linux.recording_guidance->clear_video_overlay(app, 2);
      });
  ASSERT_TRUE(shown) << shown.error().display();
  EXPECT_EQ(shown->size(), 2u);  // the panel, then the controls
  // The root as the compositor paints it, undimmed inside the area, under black at 0.42
  // outside it.
  ASSERT_GT(inside, 0);
  EXPECT_NEAR(outside, inside * 0.58, 4);
  EXPECT_EQ(clicks, 0);
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->empty());
  EXPECT_EQ(cleared, inside);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->size(), 2u);
}

// The centre of a window on the root, read on a connection of this thread's own.
std::pair<int, int> centre_of(Window window) {
  Display* d = XOpenDisplay(nullptr);
  XWindowAttributes a{};
  int x = 0, y = 0;
  Window child = 0;
  if (d && XGetWindowAttributes(d, window, &a))
    XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
  if (d) XCloseDisplay(d);
  return {x, y};
}

// How many times the window is drawn in `time`: the X server's damage reports for it.
int drawings_of(Window window, std::chrono::milliseconds time) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return -1;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return -1;
  Damage damage = XDamageCreate(d, window, XDamageReportNonEmpty);
  XSync(d, False);
  int reports = 0;
  // A new damage object may report the window once as it is: reports count from the
  // first tenth of a second on.
  const auto begin = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  const auto end = begin + time;
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != event_base + XDamageNotify) continue;
      if (std::chrono::steady_clock::now() >= begin) ++reports;
      XDamageSubtract(d, damage, None, None);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);
  return reports;
}

TEST(LinuxVideoOverlay, TheControlsStayUnshadedAndAStillPanelIsNotDrawnAgain) {
  platform::Result<std::vector<std::uint32_t>> shown = std::vector<std::uint32_t>{};
  int controls = -1, beside = -1, redrawn = -1;
  beside_the_controls("<body style='margin:0;background:#fff'></body>",
                      [&](const window_shell::AppHandle& app, LinuxPlatform& linux, auto id) {
                        // A small area low on the screen: the controls take the top, in the shade.
                        platform::VideoOverlay overlay{.generation = 7,
                                                       .window = std::nullopt,
                                                       .display = id,
                                                       .area = core::geometry::Rect{100, 500, 320, 240},
                                                       .countdown = 2};
                        shown = linux.recording_guidance->present_video_overlay(app, overlay);
                        if (shown && shown->size() == 2) {
                          // The controls' white page as it is, not under the shade's black at 0.42; beside
                          // them the shade. Where they are is read again each time: the window manager
                          // may still be moving them there.
                          (void)test_support::wait_until([&] {
                            const auto [cx, cy] = centre_of(shown->at(1));
                            controls = grey_at(cx, cy);
                            beside = grey_at(cx, cy + 60);
                            return controls == 255 && beside >= 0;
                          });
                          // The ring drains over one second; after it nothing of the panel moves.
                          std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                          redrawn = drawings_of(shown->front(), std::chrono::milliseconds(1000));
                        }
                        (void)linux.recording_guidance->clear_video_overlay(app, 7);
                      });
  ASSERT_TRUE(shown) << shown.error().display();
  ASSERT_EQ(shown->size(), 2u);
  EXPECT_EQ(controls, 255) << "the controls are under the shade";
  EXPECT_GE(beside, 0);
  EXPECT_EQ(redrawn, 0) << "the still panel is drawn again and again";
}

}  // namespace
}  // namespace quorbit::desktop::testing
