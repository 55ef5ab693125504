// The five icon variants a user may give the program's windows (in the taskbar and the
// window switcher): 1024 × 1024 RGBA PNGs of a rounded tile, 824 pixels across with a
// transparent margin of 100 on every side, and the program's emblem in its middle.
//
//   | name        | tile                      | emblem                      |
//   |-------------|---------------------------|-----------------------------|
//   | "light"     | light grey (237, 237, 234)| near black                  |
//   | "ocean"     | blue (55, 108, 213)       | white                       |
//   | "graphite"  | dark grey (91, 91, 96)    | lime (202, 250, 53)         |
//   | "raspberry" | raspberry (200, 59, 108)  | cream (255, 243, 229)       |
//   | "tangerine" | orange (246, 134, 51)     | near black                  |
//
// Drawn with Cairo when the program is built (desktop/cmake/make_dock_icons.cpp) and
// compiled in; nothing is read from disk. Thread-safe: static data.
#pragma once

#include <string_view>

namespace quorbit::platform::linux_platform {

// The PNG bytes of a variant; empty for "default" and for every other text (exact,
// case-sensitive names).
std::string_view dock_icon_png(std::string_view name);

}  // namespace quorbit::platform::linux_platform
