// The recording guidance on a private X server under xcompmgr: the display is dimmed
// around a recorded area and not inside it, the panel passes clicks through, the panel's
// and the controls' window ids come back, and a late countdown tick after a clear brings
// nothing back while a newer generation does.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <fmt/format.h>

#include "desktop/app/linux_platform.h"
#include "desktop/app/placement.h"
#include "desktop/platform/linux/windows/monitors.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/tests/gtk_harness.h"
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

TEST(LinuxVideoOverlay, DimsAroundTheAreaAndALateTickAfterAClearChangesNothing) {
  auto& x = shared_x_server();
  x.start_compositor();
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<body style='margin:0'></body>");
  platform::Result<std::vector<std::uint32_t>> shown = std::vector<std::uint32_t>{}, late = shown, newer = shown;
  int outside = -1, inside = -1, cleared = -1, clicks = -1;
  std::thread worker;
  h.run([&](const AppHandle& app) {
    ASSERT_TRUE(app.create_window(
        {.label = "recording-controls", .width = 344, .height = 48, .visible = false, .decorations = false}));
    GdkDisplay* gdk = gdk_display_get_default();
    const auto id =
        app::placement::display_id(platform::linux_platform::output_name(gdk, gdk_display_get_monitor(gdk, 0)));
    worker = std::thread([&, app, id] {
      platform::VideoOverlay overlay{.generation = 1,
                                     .window = std::nullopt,
                                     .display = id,
                                     .area = platform::Rect{100, 100, 320, 240},
                                     .countdown = 3};
      shown = linux.present_video_overlay(app, overlay);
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
      (void)linux.clear_video_overlay(app, 1);
      overlay.countdown = 2;
      late = linux.present_video_overlay(app, overlay);
      // The cleared panel leaves the screen, and the late tick must not bring it back
      // while the compositor gets half a second to paint whatever it would have.
      (void)test_support::wait_until([&] { return (cleared = grey_at(20, 20)) == inside; });
      (void)test_support::holds_for([&] { return (cleared = grey_at(20, 20)) == inside; },
                                    std::chrono::milliseconds(500));
      overlay.generation = 2;
      newer = linux.present_video_overlay(app, overlay);
      (void)linux.clear_video_overlay(app, 2);
      app.force_exit(0);
    });
  });
  worker.join();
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

}  // namespace
}  // namespace quorbit::desktop::testing
