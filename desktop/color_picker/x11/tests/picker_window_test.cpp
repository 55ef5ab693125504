// The colour picker's window on a private X server with openbox: staged with a frame of
// the display, presented with the keyboard (a key reaches its page through the grab, also
// when another program held the keyboard as it came up) and hidden (parked off the
// screen) again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::platform {
namespace {

TEST(ColorPickerWindow, StagedWithAFrameThenPresentedWithTheKeyboardAndHidden) {
  using namespace desktop::testing;
  test_support::shared_x_server();
  GtkHarness h;
  auto linux = std::make_shared<LinuxPlatform>();
  h.app->handle().manage(std::make_shared<Shell>(Shell{linux}));
  auto settings_dir = std::filesystem::temp_directory_path() / ("quorbit-picker-" + std::to_string(::getpid()));
  std::filesystem::create_directories(settings_dir);
  h.app->handle().manage(std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(settings_dir / "settings.json").value()));
  h.page("index.html", "<script>addEventListener('keydown', (e) => report(e.key), true); call('loaded')</script>");
  std::atomic<bool> loaded{false};
  h.commands["loaded"] = [&](const desktop::window_shell::AppHandle&, IpcRequest& r) {
    loaded = true;
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  std::thread steps;
  std::optional<Capture> frame;
  std::optional<ActivationSnapshot> snapshot;
  bool hidden = false;
  h.until = [&](const desktop::window_shell::AppHandle& app) {
    linux->color_picker_panel->hide_color_picker(app, "color-picker");
    // Hidden is parked: mapped far off the screen, where its view keeps drawing.
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(h.backend->native_window("color-picker"))), &x, &y);
    hidden = x < -1000 && y < -1000;
    linux->session->handle_run_event(
        app,
        desktop::window_shell::RunEvent{desktop::window_shell::RunEvent::Kind::exit});  // lets go of the application
    return true;
  };
  h.run(
      [&](const desktop::window_shell::AppHandle& app) {
        linux->session->handle_run_event(app,
                                         desktop::window_shell::RunEvent{desktop::window_shell::RunEvent::Kind::ready});
        ASSERT_TRUE(app.create_window({.label = "color-picker", .url = "index.html", .visible = false}));
        steps = std::thread([&, app] {
          snapshot = linux->color_picker_panel->activation_snapshot(app);
          ASSERT_TRUE(linux->color_picker_panel->prepare_color_picker(app, "color-picker"));
          auto display = linux->screenshots->voice_display(app);
          ASSERT_TRUE(display);
          EXPECT_EQ(std::pair(display->pixel_width, display->pixel_height), std::pair(1512u, 944u));
          auto captured = linux->color_picker_panel->capture_color_picker(app);
          if (captured)
            frame = std::move(*captured);
          else
            ADD_FAILURE() << captured.error().display();
          ASSERT_TRUE(linux->color_picker_panel->configure_color_picker(app, "color-picker", display->bounds));
          ASSERT_TRUE(linux->color_picker_panel->stage_color_picker(app, "color-picker"));
          shell("xdotool mousemove 300 200");
          EXPECT_EQ(linux->color_picker_panel->color_picker_pointer(app, display->bounds),
                    (desktop::records::Point{300, 200}));
          EXPECT_FALSE(linux->color_picker_panel->color_picker_pointer(app, core::geometry::Rect{400, 0, 100, 100}));
          ASSERT_TRUE(test_support::wait_until([&] { return loaded.load(); }));
          // Another program holds the keyboard as the picker comes up (the shortcut's keys
          // still down, a menu closing) and lets go: the picker takes it then.
          Display* holder = XOpenDisplay(std::getenv("DISPLAY"));
          ASSERT_NE(holder, nullptr);
          ASSERT_EQ(XGrabKeyboard(holder, DefaultRootWindow(holder), False, GrabModeAsync, GrabModeAsync, CurrentTime),
                    GrabSuccess);
          XSync(holder, False);
          ASSERT_TRUE(linux->color_picker_panel->present_color_picker(app, "color-picker"));
          XUngrabKeyboard(holder, CurrentTime);
          XCloseDisplay(holder);
          EXPECT_TRUE(test_support::wait_until([] { return test_support::keyboard_grabbed(std::getenv("DISPLAY")); }));
          shell("xdotool key Escape");  // reaches the picker through its keyboard grab
        });
      },
      std::chrono::seconds(30));
  steps.join();
  EXPECT_EQ(h.reports["color-picker"], "Escape");
  EXPECT_TRUE(hidden);
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(1512u, 944u));
  ASSERT_TRUE(frame->pixels);
  EXPECT_EQ(frame->pixels->pixels.size(), std::size_t(1512) * 944 * 4);
  EXPECT_TRUE(frame->png.empty());
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->pid);  // nothing of another program was in front
  std::filesystem::remove_all(settings_dir);
}

}  // namespace
}  // namespace quorbit::platform
