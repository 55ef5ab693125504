// Shortcut recording mode and the reset of all shortcuts.
//
// While the Settings or Setup window records a new shortcut, every global shortcut is
// unregistered (the chord the user presses must reach the recorder, not start a capture)
// and the platform's key recorder is on. The mode is the settings state's atomic
// shortcut_recording flag, so of two callers starting it at once only one does the work.
//
// Ending the mode stops the recorder and registers the shortcuts of the current settings
// again. When that registration fails, what can be registered is registered, the
// problems are announced and the mode still ends (its sentence is returned): a flag left
// up would silence every shortcut and tray capture until a restart. The mode stays on
// only when the recorder cannot be stopped, so that a later call tries again.
//
// Threading: any thread (commands and the window-event handler).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/settings/snapshot.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::shortcuts {

// The command "set_shortcut_recording" from the window with that label.
[[nodiscard]] std::expected<void, std::string> set_shortcut_recording(const window_shell::AppHandle& app,
                                                                      std::string_view window, bool active);
[[nodiscard]] std::expected<void, std::string> finish_shortcut_recording(const window_shell::AppHandle& app);
// The command "reset_hot_keys": the platform's default shortcuts written in place of the
// user's, and registered; when they cannot be registered, the previous shortcuts are
// written back and registered again, and the registration's sentence is the answer.
[[nodiscard]] std::expected<core::settings::Settings, std::string> reset_hot_keys(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::shortcuts
