// The page the scrolling-capture tests scroll through: an image whose every row differs
// from every other (so any stitched offset can be checked), with enough texture for the
// stitcher's patch votes. Shared by the fake program that shows it and the tests that
// compare the stitched result with it.
#pragma once

#include <cstdint>
#include <vector>

namespace quorbit::test_support::scroll_page {

inline constexpr std::uint32_t width = 1000;
inline constexpr std::uint32_t height = 6000;

// The RGB of one pixel.
inline void pixel(std::uint32_t x, std::uint32_t y, std::uint8_t rgb[3]) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 1) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  // Blocks of 4 × 4 pixels keep the texture coarse enough to survive a compositor's
  // scaling-free copy and small enough to tell every row apart through the low bits.
  std::uint32_t b = (x / 4) * 0x27D4EB2Fu ^ (y / 4 + 1) * 0x165667B1u;
  b ^= b >> 13;
  b *= 0x9E3779B1u;
  rgb[0] = static_cast<std::uint8_t>(b >> 24);
  rgb[1] = static_cast<std::uint8_t>(b >> 16);
  rgb[2] = static_cast<std::uint8_t>((y & 0x3) | (h & 0xFC));
}

// Rows [top, top + rows) of columns [left, left + columns), as opaque RGBA.
inline std::vector<std::uint8_t> rgba(std::uint32_t left, std::uint32_t top, std::uint32_t columns,
                                      std::uint32_t rows) {
  std::vector<std::uint8_t> out(std::size_t{columns} * rows * 4);
  std::size_t i = 0;
  for (std::uint32_t y = top; y < top + rows; ++y)
    for (std::uint32_t x = left; x < left + columns; ++x, i += 4) {
      pixel(x, y, &out[i]);
      out[i + 3] = 255;
    }
  return out;
}

}  // namespace quorbit::test_support::scroll_page
