// AT-SPI roles under the AX role names the screen reading code speaks. Pure.
//
//   | AT-SPI role                          | AX role            | AX subrole         |
//   |--------------------------------------|--------------------|--------------------|
//   | password text                        | AXTextField        | AXSecureTextField  |
//   | entry, text (single line)            | AXTextField        |                    |
//   | text (several lines)                 | AXTextArea         |                    |
//   | document web                         | AXWebArea          |                    |
//   | combo box                            | AXComboBox         |                    |
//   | panel, filler, grouping, section     | AXGroup            |                    |
//   | frame, window, dialog                | AXWindow           |                    |
//   | scroll pane                          | AXScrollArea       |                    |
//   | push button                          | AXButton           |                    |
//   | label                                | AXStaticText       |                    |
//   | any other ("toggle button")          | "AX" + CamelCase ("AXToggleButton")      |
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbit::platform::atspi {

// role_name is AT-SPI's name of the role ("push button"); single_line is whether a text
// role holds one line only.
std::string ax_role(std::string_view role_name, bool single_line = true);
std::optional<std::string> ax_subrole(std::string_view role_name);

// Whether an application's child with this role is one of its windows.
bool is_window_role(std::string_view role_name);

}  // namespace quorbit::platform::atspi
