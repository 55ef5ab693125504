// Shared helpers of the preview cards. See support.h.
#include "desktop/preview/support.h"

#include <cstdio>
#include <thread>

#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/session.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::preview {

// Wraps the settings, clipboard, dialogs, sound, clock and window calls so that the preview code
// gets plain sentences as errors instead of each service's own error type. Each helper finds its
// service through the app handle on every call and keeps no state of its own. Window creation and
// destruction hop to the main thread and bring the result back, while delayed work and close
// requests are posted and their outcome dropped.
std::expected<std::shared_ptr<const core::settings::Settings>, std::string> read_settings(
    const window_shell::AppHandle& app) {
  auto state = app.try_state<core::settings::SettingsState>();
  if (!state) return std::unexpected(std::string("Settings are unavailable."));
  auto snapshot = state->shared_snapshot();
  // Covers a service that exists but has no readable settings; its own message is passed on.
  if (!snapshot) return std::unexpected(snapshot.error().message);
  return *snapshot;
}

const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

// Goes through own_writes, like the image copy below, so that the write is recorded as the
// application's.
std::expected<void, std::string> write_clipboard_text(const window_shell::AppHandle& app, const std::string& text) {
  return platform::own_writes::write_text(app, text);
}

// Through the platform, which offers the PNG's bytes exactly as given: the shell's own
// picture copy would decode and encode it again.
std::expected<void, std::string> write_clipboard_image(const window_shell::AppHandle& app, std::string_view png) {
  if (auto written = platform::own_writes::write_image(*shell_of(app).pasteboard, *window_shell::app_clock(app), png);
      !written)
    return std::unexpected(written.error().display());
  return {};
}

// Takes its strings by value and moves them into the options, as the dialog is not waited for and
// may outlast the caller.
void show_error(const window_shell::AppHandle& app, std::string title, std::string text) {
  window_shell::DialogOptions options;
  options.title = std::move(title);
  options.message = std::move(text);
  options.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(options));
}

void report_copy_failure(const window_shell::AppHandle& app, const std::string& error) {
  std::fprintf(stderr, "Automatic clipboard copy failed: %s\n", error.c_str());
  show_error(app, "Could not copy capture",
             "The capture is still available, but it could not be copied automatically: " + error);
}

void play_copy_sound(const window_shell::AppHandle& app) {
  auto settings = read_settings(app);
  // Only settings that were read and say no silence the sound: when they cannot be read, it plays.
  if (settings && !(*settings)->play_feedback) return;
  shell_of(app).session->play_sound(app, platform::feedback::Sound::Copy);
}

void after(const window_shell::AppHandle& app, std::chrono::milliseconds pause, std::move_only_function<void()> work) {
  (void)core::blocking_pool().post([app, pause, work = std::move(work)]() mutable {
    // The pause holds a pool worker for its whole length. It uses the application's clock, not the
    // system's, so a replaced clock also governs the delay.
    window_shell::app_clock(app)->sleep_for(pause);
    work();
  });
}

bool window_exists(const window_shell::AppHandle& app, const std::string& label) {
  return app.window(label).has_value();
}

std::expected<void, std::string> create_window_on_main(const window_shell::AppHandle& app,
                                                       window_shell::WindowSpec spec) {
  // Capturing by reference is sound only because on_main returns after the work has run.
  auto made = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    // The window error is wrapped as a platform error to fit on_main's result, then turned into a
    // sentence below. A failure of the hop itself comes out the same way.
    if (auto created = app.create_window(spec); !created)
      return std::unexpected(platform::PlatformError(created.error()));
    return {};
  });
  if (!made) return std::unexpected(made.error().display());
  return {};
}

// Skips the close question: unlike request_close, it does not ask the window first, so close_pin
// can use it without being asked again.
std::expected<void, std::string> destroy_window(const window_shell::AppHandle& app, const std::string& label) {
  auto done = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    if (auto destroyed = app.destroy(label); !destroyed)
      return std::unexpected(platform::PlatformError(destroyed.error()));
    return {};
  });
  if (!done) return std::unexpected(done.error().display());
  return {};
}

void request_close(const window_shell::AppHandle& app, const std::string& label) {
  (void)app.run_on_main([app, label] {
    // The window may have gone before the main loop reaches this, hence the check here and not at
    // the call. App and label are copied for the same reason.
    if (app.window(label)) (void)app.request_close(label);
  });
}

}  // namespace quorbit::desktop::preview
