// Pixels a screen test compares: the fake X client's root pattern over a rectangle
// (tests/fakes/x11_client/pattern.h), one pixel of an RGBA image, and a PNG decoded to
// RGBA.
#pragma once

#include <vips/vips8>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/png/png.h"
#include "tests/fakes/x11_client/pattern.h"

namespace quorbit::test_support {

// The root pattern's pixels of a root-pixel rectangle, as RGBA.
inline std::vector<std::uint8_t> pattern_crop(int x, int y, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t i = 0; i < w; ++i) {
      auto c = test_fakes::pattern_at(std::uint32_t(x) + i, std::uint32_t(y) + j);
      out.insert(out.end(), {c.r, c.g, c.b, 255});
    }
  }
  return out;
}

// The pixel at (x, y) of an RGBA image.
inline std::vector<std::uint8_t> pixel(const core::png::Image& image, std::uint32_t x, std::uint32_t y) {
  auto at = image.pixels.begin() + std::ptrdiff_t((std::size_t{y} * image.width + x) * 4);
  return {at, at + 4};
}

// The PNG decoded to RGBA (opaque PNGs get alpha 255).
inline core::png::Image decode_png(const std::string& png) {
  auto image = vips::VImage::new_from_buffer(png.data(), png.size(), "");
  if (!image.has_alpha()) image = image.bandjoin(255);
  image = image.cast(VIPS_FORMAT_UCHAR);
  size_t size = 0;
  auto* bytes = static_cast<std::uint8_t*>(image.write_to_memory(&size));
  core::png::Image out{std::uint32_t(image.width()), std::uint32_t(image.height()), {bytes, bytes + size}};
  g_free(bytes);
  return out;
}

}  // namespace quorbit::test_support
