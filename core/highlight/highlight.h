// The highlight colours users choose for the native surfaces: "system" (the desktop's
// accent colour) or one of the built-in swatches, by identifier.
#pragma once

#include <array>
#include <string_view>

namespace quorbit::core::highlight {

// Swatch identifiers in list order (the k-th swatch is k = 1..9).
inline constexpr std::array<std::string_view, 9> kSwatchIds = {"blue",   "purple", "pink",     "red", "orange",
                                                               "yellow", "green",  "graphite", "lime"};

// "system" or a swatch identifier, compared exactly.
[[nodiscard]] constexpr bool is_valid(std::string_view value) {
  if (value == "system") return true;
  for (auto id : kSwatchIds) {
    if (id == value) return true;
  }
  return false;
}

}  // namespace quorbit::core::highlight
