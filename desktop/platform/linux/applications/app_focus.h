// The application in front and the applications the user picks, on X11 (the window
// identity itself lives in app_identity.h, shared with the capture's window list).
//
//   | operation                   | on X11                                                  |
//   |-----------------------------|---------------------------------------------------------|
//   | keyboard_focus_application  | the window named by the root's _NET_ACTIVE_WINDOW: its  |
//   |                             | application id (desktop-file id, else WM_CLASS), pid,   |
//   |                             | name and whether it is a terminal; none without an      |
//   |                             | active window                                           |
//   | activate_application(pid)   | the first window of _NET_CLIENT_LIST with that pid gets |
//   |                             | an EWMH _NET_ACTIVE_WINDOW request (as a pager asks, so  |
//   |                             | focus-stealing prevention lets it through); none: "That |
//   |                             | app is no longer running."                              |
//   | application_name(id)        | the desktop entry's Name                                |
//   | application_icon_png(id, n) | the entry's icon from the icon theme, fitted in n × n    |
//   | application_at_path(path)   | a desktop entry file of an application: its id (file    |
//   |                             | name without ".desktop"), Name and path; anything else: |
//   |                             | "That is not an application."                           |
//
// Threading: any thread; the X work goes through the connection's own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::linux_platform {

std::optional<ForegroundApplication> keyboard_focus_application(x11::Connection& connection);
// The same window's application with the terminal it is, if any.
std::optional<x11::WindowApplication> focused_window_application(x11::Connection& connection);
Result<> activate_application(x11::Connection& connection, std::int32_t pid);
std::optional<std::string> application_name(std::string_view app_id);
std::optional<std::string> application_icon_png(std::string_view app_id, std::uint32_t edge);
Result<InstalledApplication> application_at_path(std::string_view path);

// The connection the program uses for these, opened on first use; null without a display.
x11::Connection* focus_connection();

}  // namespace quorbit::platform::linux_platform
