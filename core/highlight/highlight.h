// The highlight colours users choose for the native surfaces: "system" (the desktop's
// accent colour) or one of the built-in swatches, by identifier.
//
// The swatch list is built once, on first use, from a JSON array compiled into the
// program (its "name", "onDark" and "onLight" keys are not read). CURRENT names the
// colour in use: 0 the accent colour, k (1..9) the k-th swatch; it is written and read
// atomically so drawing on the main thread never waits for the settings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One entry of the list: its stored identifier and its colours on a dark and a light
// appearance, each "#" and six hexadecimal digits.
struct Swatch {
  std::string id;
  std::string dark;
  std::string light;
  // The dark or light colour's bytes; a colour text that is not "#" and six hexadecimal
  // digits gives (10, 132, 255).
  [[nodiscard]] Rgb rgb(bool dark_appearance) const;
};

namespace swatches {
// The built-in list, in order. Thread-safe; built once.
const std::vector<Swatch>& all();
}  // namespace swatches

// 0: the accent colour; k: the k-th swatch.
extern std::atomic<std::uint32_t> CURRENT;

// Selects the swatch whose id equals value exactly, or the accent colour for any other
// value ("system" included).
void set(std::string_view value);

// The swatch CURRENT names, or nullptr for the accent colour.
const Swatch* current();

}  // namespace quorbit::core::highlight
