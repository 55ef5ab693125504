// Screen PNGs read back by libpng, which checks every chunk's CRC and the zlib checksum:
// odd widths, one pixel, noise and flat areas, rows of both kinds in one band and images
// cut into many bands come back exactly, alpha dropped.
#include "core/png/encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace quorbit::core::png {
namespace {

Image image_of(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Noise in the left half, flat grey stripes in the right: both kinds of screen area.
    const bool noisy = (i / 4) % w < w / 2;
    image.pixels[i] = noisy ? std::uint8_t(seed >> 16) : std::uint8_t(((i / 4) / w) % 3 * 90);
  }
  return image;
}

// libpng's strict reader: RGBA out, alpha 255 where the file has none.
std::optional<Image> read(const std::string& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  if (png.format != PNG_FORMAT_RGB) return std::nullopt;  // screens are stored without alpha
  png.format = PNG_FORMAT_RGBA;
  Image out{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
  return out;
}

TEST(PngWriter, ScreensComeBackExactlyAsRgb) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {333, 211}, {1920, 40}, {2, 1200}};
  for (auto [w, h] : sizes) {
    auto image = image_of(w, h, w * 31 + h);
    auto png = encode(image, Encoding::opaque_screen);
    ASSERT_TRUE(png) << png.error();
    auto back = read(*png);
    ASSERT_TRUE(back) << w << "x" << h;
    ASSERT_EQ(back->width, w);
    ASSERT_EQ(back->height, h);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    EXPECT_TRUE(back->pixels == image.pixels) << w << "x" << h;
  }
}

TEST(PngWriter, ManyIdatChunksStillFormOneImage) {
  // Noise does not compress: more than one 1 MiB IDAT chunk.
  auto image = image_of(1400, 700, 5);
  std::uint64_t state = 88172645463325252ULL;
  for (auto& byte : image.pixels) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    byte = std::uint8_t(state);
  }
  auto png = encode(image, Encoding::opaque_screen);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), std::size_t{2} << 20);
  auto back = read(*png);
  ASSERT_TRUE(back);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  EXPECT_TRUE(back->pixels == image.pixels);
}

TEST(PngWriter, PhotoRowsBetweenWindowRowsComeBackExactly) {
  // Runs of photograph rows (noise, compressed as runs) and window rows (flat with a
  // repeated glyph, compressed with string matches) take turns inside each band.
  auto image = image_of(640, 900, 9);
  std::uint32_t seed = 3;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const bool photo = (y / 40) % 2 == 0;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        p[k] = photo ? std::uint8_t(x / 3 + y / 5 + (seed >> 16) % 9) : std::uint8_t((x % 12 < 3) * 200 + 30);
      }
    }
  }
  auto png = encode(image, Encoding::opaque_screen);
  ASSERT_TRUE(png) << png.error();
  auto back = read(*png);
  ASSERT_TRUE(back);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  EXPECT_TRUE(back->pixels == image.pixels);
}

TEST(PngWriter, BadSizesAreRefused) {
  EXPECT_EQ(encode(Image{0, 1, {}}, Encoding::opaque_screen).error(), "Invalid captured image size.");
  EXPECT_EQ(encode(Image{2, 2, std::vector<std::uint8_t>(15)}, Encoding::opaque_screen).error(),
            "Invalid captured image size.");
}

}  // namespace
}  // namespace quorbit::core::png
