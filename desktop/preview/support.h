// What the preview files share inside desktop/preview: the settings snapshot, the
// platform, clipboard writes, error dialogs and delayed work. Not for use outside.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings/snapshot.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::preview {

// The settings snapshot, or the settings' sentence.
std::expected<std::shared_ptr<const core::settings::Settings>, std::string> read_settings(
    const window_shell::AppHandle& app);
const platform::Shell& shell_of(const window_shell::AppHandle& app);

// Copies for the user, recorded as the application's own writes (so the clipboard
// history does not take them for another application's). Never on the main thread.
std::expected<void, std::string> write_clipboard_text(const window_shell::AppHandle& app, const std::string& text);
std::expected<void, std::string> write_clipboard_image(const window_shell::AppHandle& app, std::string_view png);
// "Automatic clipboard copy failed: …" on standard error and the error dialog.
void report_copy_failure(const window_shell::AppHandle& app, const std::string& error);
// An error message dialog, not waited for.
void show_error(const window_shell::AppHandle& app, std::string title, std::string text);
// The copy sound, unless feedback sounds are off.
void play_copy_sound(const window_shell::AppHandle& app);

// Runs work on the blocking pool after a pause of the application's clock.
void after(const window_shell::AppHandle& app, std::chrono::milliseconds pause, std::move_only_function<void()> work);

// Window operations on the main thread, waited for. A window made without a display
// prints "window {label} {address}" on standard output, where a browser opens it.
bool window_exists(const window_shell::AppHandle& app, const std::string& label);
std::expected<void, std::string> create_window_on_main(const window_shell::AppHandle& app,
                                                       window_shell::WindowSpec spec);
std::expected<void, std::string> destroy_window(const window_shell::AppHandle& app, const std::string& label);
void request_close(const window_shell::AppHandle& app, const std::string& label);

}  // namespace quorbit::desktop::preview
