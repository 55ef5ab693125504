// AT-SPI roles as AX role names; see roles.h.
#include "desktop/platform/linux/screen_reading/atspi/roles.h"

#include <array>
#include <utility>

namespace quorbit::platform::atspi {

// Matches role names exactly, letter case included: "text" is settled first by `single_line`, then
// the table is scanned, and a name found in neither is built from its own words. The subrole and
// window tests compare the same raw names, independently of that result, and nothing is kept
// between calls.
std::string ax_role(std::string_view role_name, bool single_line) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> names{{
      {"password text", "AXTextField"},
      {"entry", "AXTextField"},
      {"document web", "AXWebArea"},
      {"combo box", "AXComboBox"},
      {"panel", "AXGroup"},
      {"filler", "AXGroup"},
      {"grouping", "AXGroup"},
      {"section", "AXGroup"},
      {"frame", "AXWindow"},
      {"window", "AXWindow"},
      {"dialog", "AXWindow"},
      {"scroll pane", "AXScrollArea"},
      {"push button", "AXButton"},
      {"label", "AXStaticText"},
      {"static", "AXStaticText"},
  }};
  if (role_name == "text") return single_line ? "AXTextField" : "AXTextArea";
  for (const auto& [atspi, ax] : names)
    if (atspi == role_name) return std::string(ax);
  // "toggle button" becomes "AXToggleButton"; an empty name gives plain "AX". Only a to z are
  // raised, so other bytes pass through unchanged.
  std::string out = "AX";
  bool upper = true;
  for (char c : role_name) {
    if (c == ' ' || c == '-' || c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// The one mark that tells a password field from an entry, as both have the role AXTextField.
std::optional<std::string> ax_subrole(std::string_view role_name) {
  if (role_name == "password text") return "AXSecureTextField";
  return std::nullopt;
}

bool is_window_role(std::string_view role_name) {
  return role_name == "frame" || role_name == "window" || role_name == "dialog";
}

}  // namespace quorbit::platform::atspi
