// The application icon variants users can choose (shown in the taskbar or dock).
#pragma once

#include <array>
#include <string_view>

namespace quorbit::core::dock_icon {

inline constexpr std::array<std::string_view, 6> kNames = {"default",  "light",     "ocean",
                                                           "graphite", "raspberry", "tangerine"};

// Exactly one of kNames (case-sensitive, no trimming).
[[nodiscard]] constexpr bool is_valid(std::string_view name) {
  for (auto n : kNames) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace quorbit::core::dock_icon
