// The Linux bodies of the operations that tie Quorbit into the desktop session: the
// launch configuration with the exception log, taskbar presence, the answer to a
// second start, the login item and the XTest check. The session, applications and
// windows backends forward to these.
//
//   | operation                     | on Linux                                                |
//   |-------------------------------|---------------------------------------------------------|
//   | configure_app                 | installs the exception log ($XDG_STATE_HOME/quorbit/     |
//   |                               | exceptions.log, crash_log.h); taskbar presence off       |
//   | set_show_in_dock(show)        | taskbar presence: windows carry the skip-taskbar hint    |
//   |                               | unless show                                              |
//   | handle_run_event(reopen)      | shows "onboarding" while setup is unfinished, unknown,   |
//   |                               | or its window is open; else "library", through the       |
//   |                               | callback app/ gives (set_show_window). A failure is one  |
//   |                               | line: "Could not open {label} from taskbar: {error}"     |
//   | login_item_enabled            | the autostart entry is there and switched on             |
//   | set_login_item_enabled(on)    | writes or removes the autostart entry (autostart.h)     |
//   | can_post_paste_keystroke,     | the X server has the XTEST extension                     |
//   | scrolling_automatic_available |                                                          |
//
// Threading: any thread; handle_run_event runs on the main thread (it is a run event).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform::linux_platform {

// Whether the document windows (library, settings, setup, editors) show in the
// taskbar: false from launch until the setting says so. WindowsBackend::window_builder
// reads it for every such window it builds.
std::atomic<bool>& show_in_taskbar();

Result<> configure_app(const desktop::window_shell::AppHandle& app);
// Records the choice and applies it to the document windows already built.
Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show);
void handle_run_event(const desktop::window_shell::AppHandle& app, const desktop::window_shell::RunEvent& event);
// Shows the window with this label, for a reopen; the error is its display text. app/
// gives the program's own (windows::show_window_on) before the loop runs; until then a
// reopen shows nothing.
using ShowWindow = std::function<std::expected<void, std::string>(const desktop::window_shell::AppHandle& app,
                                                                  std::string_view label)>;
void set_show_window(ShowWindow show);
// The label a click on the taskbar entry or a second start shows.
std::string reopen_target(const desktop::window_shell::AppHandle& app);

bool login_item_enabled();
Result<> set_login_item_enabled(bool on);

// Whether the X server on `display` (empty: $DISPLAY) offers synthetic input. Asked
// once per display name and remembered.
bool xtest_available(const std::string& display = {});

}  // namespace quorbit::platform::linux_platform
