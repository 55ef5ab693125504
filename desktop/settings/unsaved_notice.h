// What a launch says when the settings it read or repaired could not be written (a full
// disk, a settings folder that cannot be written): the program runs on with them, and
// says so once, as a line on standard error and as a desktop notification where the
// platform shows one.
#pragma once

#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::settings {

inline constexpr std::string_view kUnsavedTitle = "Settings cannot be saved";

// The notification's text for the write failure `reason` (the system's sentence).
std::string unsaved_body(const std::string& reason);

// Says it: the line "Settings cannot be saved: {reason}" at once, the notification from
// the blocking pool (a notification server may take seconds to answer). Main thread.
void tell_settings_unsaved(const window_shell::AppHandle& app, const std::string& reason);

}  // namespace quorbit::desktop::settings
