// Thumbnail geometry and the card image's box reduction. See thumbnail.h.
#include "core/thumbnail/thumbnail.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace quorbit::core::thumbnail {

namespace {

std::uint32_t clamp_round(double value, std::uint32_t low, std::uint32_t high) {
  double rounded = std::round(value);  // half away from zero
  if (!(rounded >= low)) return low;
  if (rounded > high) return high;
  return static_cast<std::uint32_t>(rounded);
}

// The source span [first, last) of output index i when n sources shrink to m outputs:
// every source belongs to exactly one output and every output has at least one.
std::pair<std::uint32_t, std::uint32_t> span(std::uint32_t i, std::uint32_t n, std::uint32_t m) {
  auto first = static_cast<std::uint32_t>(std::uint64_t(i) * n / m);
  auto last = static_cast<std::uint32_t>(std::uint64_t(i + 1) * n / m);
  return {first, std::max(last, first + 1)};
}

}  // namespace

Box aspect_crop(std::uint32_t width, std::uint32_t height, std::uint32_t target_width, std::uint32_t target_height) {
  assert(target_width >= 1 && target_height >= 1);
  double r = double(target_width) / double(target_height);
  Box box;
  box.width = std::min(clamp_round(r * height, 1, UINT32_MAX), width);
  box.height = std::min(clamp_round(width / r, 1, UINT32_MAX), height);
  box.left = (width - box.width) / 2;
  box.top = width < height ? 0 : (height - box.height) / 2;
  return box;
}

Size fit_within(Size crop, std::uint32_t target_width, std::uint32_t target_height) {
  if (crop.width <= target_width && crop.height <= target_height) return crop;
  double u = std::min(double(target_width) / crop.width, double(target_height) / crop.height);
  return {clamp_round(u * crop.width, 1, target_width), clamp_round(u * crop.height, 1, target_height)};
}

Box gallery_band(std::uint32_t width, std::uint32_t height, double ratio) {
  return {0, 0, width, std::min(clamp_round(ratio * width, 1, UINT32_MAX), height)};
}

Size gallery_size(Box band, std::uint32_t target_width) {
  if (target_width >= band.width) return {band.width, band.height};
  auto h = clamp_round(double(target_width) * band.height / band.width, 1, UINT32_MAX);
  return {target_width, h};
}

RgbaImage preview_cover(const RgbaView& image, std::uint32_t target_width, std::uint32_t target_height) {
  Box crop = aspect_crop(image.width, image.height, target_width, target_height);
  Size out = fit_within({crop.width, crop.height}, target_width, target_height);
  RgbaImage result{out.width, out.height, std::vector<std::uint8_t>(std::size_t(out.width) * out.height * 4)};
  const std::uint8_t* origin = image.pixels + crop.top * image.stride + std::size_t(crop.left) * 4;
  if (out.width == crop.width && out.height == crop.height) {
    for (std::uint32_t y = 0; y < out.height; ++y)
      std::memcpy(result.pixels.data() + std::size_t(y) * out.width * 4, origin + y * image.stride,
                  std::size_t(out.width) * 4);
    return result;
  }
  // Column spans once; then per output row, sum its source rows column span by span.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> columns(out.width);
  for (std::uint32_t x = 0; x < out.width; ++x) columns[x] = span(x, crop.width, out.width);
  std::vector<std::uint32_t> sums(std::size_t(out.width) * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    auto [row_first, row_last] = span(y, crop.height, out.height);
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::uint32_t row = row_first; row < row_last; ++row) {
      const std::uint8_t* src = origin + row * image.stride;
      std::uint32_t* sum = sums.data();
      for (std::uint32_t x = 0; x < out.width; ++x, sum += 4) {
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
        for (std::uint32_t c = columns[x].first; c < columns[x].second; ++c) {
          const std::uint8_t* p = src + std::size_t(c) * 4;
          r += p[0];
          g += p[1];
          b += p[2];
          a += p[3];
        }
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        sum[3] += a;
      }
    }
    std::uint8_t* dst = result.pixels.data() + std::size_t(y) * out.width * 4;
    const std::uint32_t rows = row_last - row_first;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t count = rows * (columns[x].second - columns[x].first);
      for (int k = 0; k < 4; ++k) dst[x * 4 + k] = static_cast<std::uint8_t>((sums[x * 4 + k] + count / 2) / count);
    }
  }
  return result;
}

}  // namespace quorbit::core::thumbnail
