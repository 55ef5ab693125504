// PNG reading: the samples each layout gives for the kinds of PNG callers meet, the
// callers' limits judged from the header before any pixel storage is asked for, and the
// failure kinds the callers turn into their sentences.
#include "core/png/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace quorbit::core::png {
namespace {

// libpng calls this for every run of bytes it writes. The io pointer is the string that write()
// hands to png_set_write_fn, so the file grows there in order and nothing touches the disk.
void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// The tests fill this by position, so the order of the fields matters: a new field belongs at the
// end. row must hold one full packed scanline for the width, depth and colour type, because
// png_write_row takes no length and reads as many bytes as the header implies.
struct Picture {
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  std::vector<png_byte> row;  // every row the same; 16-bit samples big-endian
  std::uint32_t width = 2, height = 2;
  bool interlaced = false;
  bool palette_alpha = false;  // palette entry 1 half transparent
};

std::string write(const Picture& p) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.color_type,
               p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes their chunks ahead
  // of the image data. Entry 0 stays opaque and entry 1, the one the palette case uses, gets alpha
  // 128.
  if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    png_set_PLTE(png, info, palette, 2);
    if (p.palette_alpha) {
      png_byte alpha[2] = {255, 128};
      png_set_tRNS(png, info, alpha, 2, nullptr);
    }
  }
  png_write_info(png, info);
  // Gives 7 for Adam7 and 1 otherwise. Each pass is fed every full-width row, and libpng picks out
  // the pixels that belong to that pass.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < p.height; ++y) png_write_row(png, p.row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Repeats the bytes of one pixel to make a row for the default width of 2. It serves both for the
// stored row and for the decoded row expected from it.
std::vector<std::uint8_t> twice(std::vector<std::uint8_t> pixel) {
  auto row = pixel;
  row.insert(row.end(), pixel.begin(), pixel.end());
  return row;
}

TEST(PngDecode, EachLayoutGivesTheStoredSamplesOfEveryKind) {
  struct Case {
    const char* name;
    Picture picture;
    // Grey from colour is 0.299 × 200 + 0.587 × 100 + 0.114 × 50 = 124.2, so 124. The 2-bit case
    // packs two pixels of value 2 into the top of one byte; the range 0 to 3 is stretched to 0 to
    // 255, so 2 becomes 2 × 85 = 0xAA. The 16-bit low bytes are not zero, so a reader that took
    // the wrong half would show.
    std::vector<std::uint8_t> samples, bgr, grey;  // of one pixel
  };
  const Case cases[] = {
      {"rgb 8", {PNG_COLOR_TYPE_RGB, 8, twice({200, 100, 50})}, {200, 100, 50, 255}, {50, 100, 200}, {124}},
      {"rgb 16 keeps the high bytes",
       {PNG_COLOR_TYPE_RGB, 16, twice({0xC8, 0x11, 0x64, 0x22, 0x32, 0x33})},
       {200, 100, 50, 255},
       {50, 100, 200},
       {124}},
      {"rgba 8 drops alpha for vision",
       {PNG_COLOR_TYPE_RGB_ALPHA, 8, twice({200, 100, 50, 7})},
       {200, 100, 50, 7},
       {50, 100, 200},
       {124}},
      {"grey 16", {PNG_COLOR_TYPE_GRAY, 16, twice({0xAB, 0xCD})}, {0xAB, 0xAB, 0xAB, 255}, {0xAB, 0xAB, 0xAB}, {0xAB}},
      {"grey 2 expanded", {PNG_COLOR_TYPE_GRAY, 2, {0b10100000}}, {0xAA, 0xAA, 0xAA, 255}, {0xAA, 0xAA, 0xAA}, {0xAA}},
      {"grey and alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, twice({90, 40})}, {90, 90, 90, 40}, {90, 90, 90}, {90}},
      {"palette with transparency",
       {PNG_COLOR_TYPE_PALETTE, 8, twice({1}), 2, 2, false, true},
       {200, 100, 50, 128},
       {50, 100, 200},
       {124}},
      {"interlaced",
       {PNG_COLOR_TYPE_RGB, 8, twice({200, 100, 50}), 2, 2, true},
       {200, 100, 50, 255},
       {50, 100, 200},
       {124}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = write(c.picture);
    // rgba8 is left out because it converts 16-bit samples instead of keeping their high byte; the
    // next test covers that.
    const std::pair<Layout, const std::vector<std::uint8_t>*> layouts[] = {
        {Layout::rgba8_samples, &c.samples}, {Layout::bgr8, &c.bgr}, {Layout::grey8, &c.grey}};
    for (auto [layout, pixel] : layouts) {
      auto image = decode(bytes, layout, {});
      ASSERT_TRUE(image) << image.error().message;
      EXPECT_EQ(image->width, 2u);
      EXPECT_EQ(image->height, 2u);
      auto expected = twice(*pixel);
      expected.insert(expected.end(), expected.begin(), expected.end());
      EXPECT_EQ(image->pixels, expected) << int(layout);
    }
  }
}

TEST(PngDecode, TheSimplifiedRgbaReaderConvertsSixteenBitSamplesAsLinear) {
  // The same 16-bit picture: as stored it keeps its high byte, the sRGB reader converts it.
  const std::string bytes = write({PNG_COLOR_TYPE_GRAY, 16, twice({0x40, 0x00})});
  auto stored = decode(bytes, Layout::rgba8_samples, {});
  auto srgb = decode(bytes, Layout::rgba8, {});
  ASSERT_TRUE(stored && srgb);
  EXPECT_EQ(stored->pixels[0], 0x40);
  // 0x4000 is a quarter of full scale. Read as linear light, a quarter encodes to about 0.54 in
  // sRGB, near 137, well above the stored 64. Only the direction is checked, not the exact value.
  EXPECT_GT(srgb->pixels[0], 0x40);
  EXPECT_EQ(srgb->pixels[3], 255);
}

TEST(PngDecode, LimitsAreJudgedFromTheHeaderBeforeAnyStorageIsAskedFor) {
  const std::string bytes = write({PNG_COLOR_TYPE_RGB, 8, std::vector<png_byte>(30 * 3, 9), 30, 20});
  for (Layout layout : {Layout::rgba8, Layout::rgba8_samples, Layout::bgr8, Layout::grey8}) {
    SCOPED_TRACE(int(layout));
    // Bytes a pixel in the decoded layout, not in the file, which stores RGB throughout.
    const std::uint64_t each = layout == Layout::bgr8 ? 3 : layout == Layout::grey8 ? 1 : 4;
    // Each limit is one short of what the 30 × 20 picture needs: 599 of 600 pixels, or for bgr8
    // 1799 of 1800 bytes. The exact values are accepted further down, so the limits are inclusive.
    const Limits over[] = {{.max_pixels = 599}, {.max_decoded_bytes = 600 * each - 1}};
    for (const auto& limits : over) {
      bool asked = false;
      auto read = decode_into(bytes, layout, limits, [&](Size, std::size_t) -> std::uint8_t* {
        asked = true;
        return nullptr;
      });
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, Failure::Kind::too_large);
      EXPECT_FALSE(asked);
    }
    std::size_t stride = 0;
    // Exactly the size of the picture without padding, so the last byte belongs to the last pixel:
    // alpha in the RGBA layouts, otherwise a sample of 9, which grey keeps because its weights add
    // up to 1.
    std::vector<std::uint8_t> storage(600 * each);
    auto read = decode_into(bytes, layout, {.max_pixels = 600, .max_decoded_bytes = 600 * each},
                            [&](Size size, std::size_t row) -> std::uint8_t* {
                              EXPECT_EQ(size, (Size{30, 20}));
                              stride = row;
                              return storage.data();
                            });
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(stride, 30 * each);
    EXPECT_EQ(storage.back(), layout == Layout::rgba8 || layout == Layout::rgba8_samples ? 255 : 9);

    // Zero limits let the picture through to the allocation, so the null pointer alone decides the
    // kind of failure.
    auto refused = decode_into(bytes, layout, {}, [](Size, std::size_t) -> std::uint8_t* { return nullptr; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Failure::Kind::out_of_memory);
  }
}

TEST(PngDecode, FailuresSayWhetherTheHeaderOrTheImageDataBroke) {
  std::vector<png_byte> noise(64 * 3);
  // 37 shares no factor with 251 and there are 192 bytes, fewer than 251, so no value repeats
  // within a row.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = png_byte(i * 37 % 251);
  const std::string whole = write({PNG_COLOR_TYPE_RGB, 8, noise, 64, 64});
  // Longer than the 24 bytes ihdr_size asks for, so it is refused for its signature and not for
  // its length.
  const std::string garbage = "GIF89a and more bytes than a PNG header needs";
  // The last 16 bytes are the IEND chunk (12) and the CRC of the IDAT chunk before it (4), so
  // dropping 40 also takes 24 bytes of the zlib stream.
  const std::string cut = whole.substr(0, whole.size() - 40);  // inside the image data

  EXPECT_EQ(read_header(garbage, {}).error().kind, Failure::Kind::unreadable);
  EXPECT_EQ(check_rows(garbage, {}).error().kind, Failure::Kind::unreadable);
  // The header alone is enough here, so the same cut bytes give a size now and a failure once the
  // rows are read.
  EXPECT_EQ(read_header(cut, {}), (Size{64, 64}));
  auto rows = check_rows(cut, {});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, Failure::Kind::damaged);
  EXPECT_EQ(rows.error().message, "unexpected end of file");
  EXPECT_TRUE(check_rows(whole, {}));
  for (Layout layout : {Layout::rgba8, Layout::rgba8_samples, Layout::bgr8, Layout::grey8}) {
    SCOPED_TRACE(int(layout));
    EXPECT_EQ(decode(garbage, layout, {}).error().kind, Failure::Kind::unreadable);
    auto damaged = decode(cut, layout, {});
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, Failure::Kind::damaged);
    // Only the presence of a text is checked, as the layouts go through two different libpng
    // readers.
    EXPECT_FALSE(damaged.error().message.empty());
  }
  // libpng's own limits: a side over max_side is refused while the header is read.
  EXPECT_EQ(read_header(whole, {.max_side = 63}).error().kind, Failure::Kind::unreadable);
  EXPECT_EQ(ihdr_size(whole), std::pair(64u, 64u));
  EXPECT_EQ(ihdr_size(garbage), std::nullopt);
}

}  // namespace
}  // namespace quorbit::core::png
