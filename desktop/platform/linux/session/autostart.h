// Launching at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quorbit.desktop
// (~/.config when unset), which the desktop session starts at login. No approval is
// involved, unlike a system-managed login item.
//
// The entry written:
//
//   [Desktop Entry]
//   Type=Application
//   Name=Quorbit
//   Exec=<the program, quoted by the Desktop Entry rules>
//   Icon=quorbit
//   Terminal=false
//   X-GNOME-Autostart-enabled=true
//
// Quoting of Exec: an argument holding a space, a quote or another reserved character
// is put in double quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash; `%` is
// written `%%` so it is never taken for a field code; then the string escapes of the
// file (a backslash doubled, line breaks as \n) are applied on top.
//
// Enabled means: the entry exists, is readable, and neither says Hidden=true nor
// X-GNOME-Autostart-enabled=false (how sessions let a user switch an entry off).
//
// Thread-safe (files only); writes are atomic.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"

namespace quorbit::platform::linux_platform::autostart {

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME is usable.
std::filesystem::path entry_path();

// One argument quoted for Exec (before the file's string escapes).
std::string quote_exec_argument(std::string_view argument);
// The whole entry for this program.
std::string entry_text(const std::filesystem::path& program);

bool enabled(const std::filesystem::path& entry);
// Writes the entry for the program (nothing when already enabled) or removes it.
Result<> set_enabled(const std::filesystem::path& entry, const std::filesystem::path& program, bool on);

}  // namespace quorbit::platform::linux_platform::autostart
