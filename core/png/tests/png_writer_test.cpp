// Screen PNGs read back by libpng, which checks every chunk's CRC and the zlib checksum:
// odd widths, one pixel, noise and flat areas, rows of both kinds in one band, images
// cut into many bands and streams joined from pieces of photographs, windows and noise
// come back exactly, alpha dropped.
#include "core/png/encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string_view>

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

enum class Content { window, photograph, noise };
struct Stripe {
  std::uint32_t rows;
  Content content;
};

// Stripes of content, top to bottom: a window's flat rows with a repeated glyph, a
// photograph's smooth shading with sparse grain of a level or two, or noise.
Image striped(std::uint32_t w, const std::vector<Stripe>& stripes) {
  std::uint32_t h = 0;
  for (const auto& stripe : stripes) h += stripe.rows;
  Image image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint32_t seed = 11, y = 0;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const auto& stripe : stripes) {
    for (std::uint32_t end = y + stripe.rows; y < end; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
        for (int k = 0; k < 3; ++k) {
          const double shade = 110 + 60 * std::sin(x / 90.0 + k) * std::cos(y / 70.0);
          const int grain = next() % 3 == 0 ? int(next() % 5) - 2 : 0;
          p[k] = stripe.content == Content::window       ? std::uint8_t((x % 12 < 3) * 200 + 30 + k)
                 : stripe.content == Content::photograph ? std::uint8_t(std::lround(shade) + grain)
                                                         : std::uint8_t(next());
        }
      }
    }
  }
  return image;
}

// Each scanline's filter type, from the file's IDAT chunks inflated as one stream.
std::vector<int> filter_types(const std::string& png, std::uint32_t w, std::uint32_t h) {
  std::string idat;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto* b = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::size_t length = std::size_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3];
    if (std::string_view(png.data() + at + 4, 4) == "IDAT") idat.append(png, at + 8, length);
    at += 12 + length;
  }
  const std::size_t row = 1 + std::size_t{w} * 3;
  std::string rows(row * h, '\0');
  uLongf size = rows.size();
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                 idat.size()) != Z_OK ||
      size != rows.size())
    return {};
  std::vector<int> types;
  for (std::uint32_t y = 0; y < h; ++y) types.push_back(rows[y * row]);
  return types;
}

TEST(PngWriter, StreamsJoinedFromPiecesComeBackExactly) {
  // Content changes at odd rows, so pieces meet inside runs of rows and bands; widths
  // from 3 pixels (pieces of a few hundred bytes) to 3840.
  struct Case {
    const char* name;
    std::uint32_t width;
    std::vector<Stripe> stripes;
  } cases[] = {
      {"photograph", 1001, {{611, Content::photograph}}},
      {"photograph, window, photograph, noise, window",
       1001,
       {{333, Content::photograph},
        {77, Content::window},
        {401, Content::photograph},
        {55, Content::noise},
        {31, Content::window}}},
      {"window rows between photographs",
       640,
       {{37, Content::window}, {211, Content::photograph}, {3, Content::window}, {149, Content::photograph}}},
      {"noise then photograph then noise",
       333,
       {{101, Content::noise}, {257, Content::photograph}, {19, Content::noise}}},
      {"a narrow picture", 3, {{45, Content::window}, {301, Content::photograph}, {99, Content::noise}}},
      {"a 4K-wide picture", 3840, {{51, Content::window}, {97, Content::photograph}, {33, Content::noise}}},
      {"one short band", 77, {{13, Content::photograph}, {7, Content::noise}, {5, Content::window}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = striped(c.width, c.stripes);
    auto png = encode(image, Encoding::opaque_screen);
    ASSERT_TRUE(png) << png.error();
    auto back = read(*png);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->pixels == image.pixels);

    // A long stretch of photograph is filtered by Up throughout, where each row's own
    // filter would take another; noise keeps each row's own.
    const auto types = filter_types(*png, c.width, image.height);
    ASSERT_EQ(types.size(), image.height);
    std::uint32_t y = 0;
    for (const auto& stripe : c.stripes) {
      std::uint32_t up = 0;
      for (std::uint32_t r = y; r < y + stripe.rows; ++r) up += types[r] == 2;
      if (stripe.content == Content::photograph && stripe.rows >= 200) {
        EXPECT_GT(up, stripe.rows / 2) << "row " << y;
      }
      if (stripe.content == Content::noise) {
        EXPECT_LT(up, stripe.rows) << "row " << y;
      }
      y += stripe.rows;
    }
  }
}

TEST(PngWriter, BadSizesAreRefused) {
  EXPECT_EQ(encode(Image{0, 1, {}}, Encoding::opaque_screen).error(), "Invalid captured image size.");
  EXPECT_EQ(encode(Image{2, 2, std::vector<std::uint8_t>(15)}, Encoding::opaque_screen).error(),
            "Invalid captured image size.");
}

}  // namespace
}  // namespace quorbit::core::png
