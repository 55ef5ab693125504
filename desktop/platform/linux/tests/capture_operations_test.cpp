// The Linux platform's screenshot operations in the running shell: our GTK windows are
// known by their X ids and left out of a full-screen grab while the capture-exclusion
// flag is set.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/app/linux_platform.h"
#include "desktop/platform/main_thread.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/pixels.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::testing {
namespace {

using platform::LinuxPlatform;

TEST(LinuxCapture, FullScreenLeavesOurWindowsOutOnlyWhileExcluded) {
  GtkHarness h;
  LinuxPlatform linux;
  test_support::Child painter({QUORBIT_BINARY_DIR "/tests/fakes/x11_client/quorbit-fake-x11-client", "--root"},
                              test_support::shared_x_server().display(), true);
  std::string line;
  while (painter.read_line(line) && line != "ready") {
  }
  std::vector<std::uint8_t> shown, excluded, back;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux.session->handle_run_event(app, ready);
    // A window of ours: a plain magenta GTK toplevel at (200, 150).
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 200, 150);
    gtk_window_resize(GTK_WINDOW(window), 120, 90);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                       cairo_set_source_rgb(cr, 1, 0, 1);
                       cairo_paint(cr);
                       return TRUE;
                     }),
                     nullptr);
    gtk_widget_show(window);
    worker = std::thread([&, app] {
      // The window is mapped and has drawn itself before the first grab.
      (void)test_support::wait_until(
          [] { return test_support::screen_pixel(test_support::shared_x_server().display(), 250, 200) == 0xFF00FFul; });
      auto at = [](const platform::Result<platform::Capture>& shot) {
        return shot && shot->pixels ? test_support::pixel(*shot->pixels, 250, 200) : std::vector<std::uint8_t>{};
      };
      shown = at(linux.screenshots->capture_full());
      EXPECT_TRUE(linux.windows->exclude_windows_from_capture(app, {}));
      excluded = at(linux.screenshots->capture_full());
      EXPECT_TRUE(linux.windows->restore_windows_to_capture(app, {}));
      // The window is mapped again and draws itself.
      (void)test_support::wait_until([&] { return (back = at(linux.screenshots->capture_full())) == shown; });
      app.force_exit(0);
    });
  });
  worker.join();
  const std::vector<std::uint8_t> magenta{255, 0, 255, 255};
  EXPECT_EQ(shown, magenta);
  EXPECT_EQ(excluded, test_support::pattern_crop(250, 200, 1, 1));
  EXPECT_EQ(back, magenta);
}

TEST(LinuxCapture, AnExitRequestCancelsAnOpenRegionSelection) {
  GtkHarness h;
  LinuxPlatform linux;
  std::optional<platform::Result<platform::Capture>> picked;
  std::thread picker, asker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux.session->handle_run_event(app, ready);
    picker = std::thread([&] { picked = linux.region_picker->capture_region(); });
    asker = std::thread([&, app] {
      // Once the selection holds the pointer, the program is asked to end.
      Display* probe = XOpenDisplay(test_support::shared_x_server().display().c_str());
      test_support::wait_until([&] {
        int status = XGrabPointer(probe, DefaultRootWindow(probe), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
        if (status == GrabSuccess) XUngrabPointer(probe, CurrentTime);
        XSync(probe, False);
        return status == AlreadyGrabbed;
      });
      XCloseDisplay(probe);
      platform::post_to_main(app, [&linux, app](platform::MainThreadToken) {
        RunEvent exit{RunEvent::Kind::exit_requested};
        linux.session->handle_run_event(app, exit);
      });
      picker.join();
      app.force_exit(0);
    });
  });
  asker.join();
  ASSERT_TRUE(picked);
  ASSERT_FALSE(*picked);
  EXPECT_EQ(picked->error().display(), "the user cancelled");
}

}  // namespace
}  // namespace quorbit::desktop::testing
