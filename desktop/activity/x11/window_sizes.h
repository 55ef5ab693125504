// Our windows' sizes as GTK has them, for the debug report.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::activity::x11 {

// The inner size in device pixels (width, height) of the window with this label; none
// when it has no native window (the headless shell). Main thread.
std::optional<std::pair<int, int>> device_size(const window_shell::AppHandle& app, std::string_view label);

}  // namespace quorbit::desktop::activity::x11
