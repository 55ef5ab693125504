// The clipboard palette's window size as GTK has it.
#pragma once

#include <optional>
#include <string_view>

#include "desktop/clipboard_palette/palette.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::clipboard_palette::x11 {

// The inner size in logical points of the window with this label; none without a native
// window (the headless shell builds none, or the palette has closed). Main thread.
std::optional<Size> inner_size(const window_shell::AppHandle& app, std::string_view label);

}  // namespace quorbit::desktop::clipboard_palette::x11
