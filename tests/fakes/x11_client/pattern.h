// The root pattern the fake X client paints: every pixel of a screen up to 4096 × 4096
// has its own colour, so a capture can be compared byte for byte with the expected crop.
#pragma once

#include <cstdint>

namespace quorbit::test_fakes {

struct PatternRgb {
  std::uint8_t r, g, b;
};

inline PatternRgb pattern_at(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
          static_cast<std::uint8_t>(((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4))};
}

}  // namespace quorbit::test_fakes
