// Shortcut recording mode with the real start-up handlers on a private X server: while
// Settings records, no shortcut of ours is grabbed (another program may take one), and
// Settings losing the focus ends the mode and grabs them again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/platform/platform.h"
#include "desktop/shortcuts/health.h"
#include "desktop/shortcuts/recording.h"
#include "desktop/shortcuts/shortcuts.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

// XCB, whose errors are replies rather than a process-wide handler (GDK owns Xlib's).
#include <xcb/xcb.h>

namespace quorbit::desktop::testing {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;

// Another program: tries to grab Control+Alt+R (keycode of "r" on the test server).
struct OtherProgram {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_keycode_t r = 27;  // "r" in the server's default keymap
  bool grab() {
    auto cookie = xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, r, XCB_GRAB_MODE_ASYNC,
                                       XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    free(error);
    return error == nullptr;
  }
  void ungrab() {
    xcb_ungrab_key(c, r, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    xcb_flush(c);
  }
  ~OtherProgram() { xcb_disconnect(c); }
};

TEST(RecordingMode, AnotherProgramMayTakeAShortcutWhileSettingsRecordsAndBlurringEndsIt) {
  fs::path dir = fs::temp_directory_path() / ("quorbit-recording-mode-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkHarness h;
  auto a = h.app->handle();
  app::manage_feature_states(a);  // the Linux platform, as at start-up
  h.app->on_window_event(app::on_window_event);
  auto state = std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value());
  ASSERT_TRUE(state->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
    core::settings::set_hot_key(s, "capture_region_hot_key", core::settings::HotKeyBinding::make(15, 0x1800, "R"));
    return {};
  }));
  a.manage(state);
  a.manage(std::make_shared<core::settings::SettingChanges>(*state, a.events()));
  a.manage(std::make_shared<shortcuts::ShortcutHealth>());
  h.page("index.html", "<p>page</p><script>report(true)</script>");

  OtherProgram other;
  std::thread worker;
  h.until = [&](const window_shell::AppHandle& app) {
    if (h.reports.size() < 2) return false;
    worker = std::thread([&, app] {
      auto shell = app.state<platform::Shell>().windows;
      ASSERT_TRUE(shortcuts::register_capture_shortcuts(app, state->snapshot().value()));
      EXPECT_FALSE(other.grab());  // ours

      ASSERT_TRUE(shell->focus_window(app, "settings"));
      ASSERT_TRUE(test_support::wait_until([&] { return app.window("settings")->focused; }));
      ASSERT_TRUE(shortcuts::set_shortcut_recording(app, "settings", true));
      EXPECT_TRUE(other.grab());  // nothing of ours is grabbed while Settings records
      other.ungrab();

      ASSERT_TRUE(shell->focus_window(app, "library"));
      EXPECT_TRUE(test_support::wait_until([&] { return !state->shortcut_recording.load(); }));
      EXPECT_FALSE(other.grab());  // the shortcuts are back
      // The registrations hold the application (their handlers keep its handle): let go of
      // them, and of the key watcher's connection, before the X server goes.
      EXPECT_TRUE(shortcuts::unregister_all(app));
      app.force_exit(0);
    });
    return false;
  };
  h.run(
      [](const window_shell::AppHandle& app) {
        ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html"}));
        ASSERT_TRUE(app.create_window({.label = "settings", .url = "index.html"}));
      },
      std::chrono::seconds(60));
  worker.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::testing
