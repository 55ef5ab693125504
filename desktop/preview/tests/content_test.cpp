// Preview content: the wire form, the data-URL and colour rules, fingerprints and the
// size at which a web card's image is reduced.
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "desktop/preview/content.h"
#include "library/tests/png_fixture.h"

namespace quorbit::desktop::preview {
namespace {

// Calls the content functions directly, without an app or windows, and compares exact sentences,
// JSON and sizes. The two helpers build input: one makes a plain picture of a given size, the
// other recomputes a PNG chunk's checksum after a test has altered its header.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The size is widened before multiplying, so large pictures do not wrap in 32 bits. Every byte is
// 200, alpha included.
records::RgbaImage blank(std::uint32_t w, std::uint32_t h) {
  return {w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200)};
}

TEST(Content, DataUrlsAndColours) {
  EXPECT_EQ(records::png_bytes("data:image/png;base64,").value(), "");  // 22 bytes: empty, no error
  EXPECT_EQ(records::png_bytes("data:image/png;base64").error(), "The preview image is not PNG.");
  EXPECT_EQ(records::png_bytes("data:image/jpeg;base64,AAAA").error(), "The preview image is not PNG.");
  // The prefix is right here but @ is not a base64 character, so the error comes from the decoding
  // step.
  EXPECT_EQ(records::png_bytes("data:image/png;base64,@@").error(), "The preview image could not be decoded.");

  // The hex and the three numbers must agree: 0C is 12, 22 is 34 and 38 is 56.
  EXPECT_TRUE(records::color_content("c", "#0C2238", 12, 34, 56));
  // One rule is broken by each: lower-case digits, a last channel of 57 instead of 56, and a
  // missing #.
  for (const char* hex : {"#0c2238", "#0C2239", "0C2238"})
    EXPECT_EQ(records::color_content("c", hex, 12, 34, 56).error(), "The selected color is invalid.") << hex;

  core::json::Value json = *records::color_content("c", "#0C2238", 12, 34, 56);
  EXPECT_EQ(json.dump(), R"({"kind":"color","id":"c","hex":"#0C2238","rgb":{"r":12,"g":34,"b":56}})");
  json = records::PreviewContent{records::TextContent{"t", "hi"}};
  EXPECT_EQ(json.dump(), R"({"kind":"text","id":"t","text":"hi"})");
}

TEST(Content, FingerprintsFollowWhatIsShownNotTheId) {
  auto a = records::content_fingerprint(records::PreviewContent{records::TextContent{"1", "same"}});
  auto b = records::content_fingerprint(records::PreviewContent{records::TextContent{"2", "same"}});
  // Equal text under different ids must match, or a copy of the same content would count as
  // changed.
  EXPECT_EQ(a.value(), b.value());
  auto png = library::testing::make_png(4, 3);
  records::EditorCapture image{"i", "data:image/png;base64," + core::base64_encode(png), 4, 3, false};
  auto first = records::content_fingerprint(records::PreviewContent{image});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 64u);
  // Valid base64 for three zero bytes, so it passes the data-URL step and fails as a PNG.
  image.data_url = "data:image/png;base64,AAAA";
  EXPECT_TRUE(records::content_fingerprint(records::PreviewContent{image})
                  .error()
                  .starts_with("The PNG could not be decoded: "));
}

TEST(Content, WebCardsReduceOnlyImagesOver624) {
  // Exactly at the limit there is no reduced picture, and the card uses its own data URL.
  EXPECT_FALSE(records::card_image(blank(624, 624), false)->data_url);
  // One pixel over in width is enough, although the height is far below the limit.
  auto reduced = records::card_image(blank(625, 100), false);
  ASSERT_TRUE(reduced && reduced->data_url);
  auto bytes = records::png_bytes(*reduced->data_url);
  auto decoded = records::decode_rgba(*bytes);
  ASSERT_TRUE(decoded);
  EXPECT_LE(decoded->width, records::card_image_width);
  EXPECT_LE(decoded->height, records::card_image_height);
  // The native form carries pixels instead of a data URL. Its 624 × 416 is 3:2 while the source is
  // 16:9, so the proportions are not kept.
  auto native = records::card_image(blank(3840, 2160), true);
  ASSERT_TRUE(native && native->pixels);
  EXPECT_EQ(native->pixels->width, 624u);
  EXPECT_EQ(native->pixels->height, 416u);
}

TEST(Content, AHeaderPromisingTooManyPixelsIsRefusedUndecoded) {
  auto png = library::testing::make_png(2, 2);
  // IHDR width at byte 16, height at byte 20 (big-endian): claim 20000 × 20000.
  for (int i : {16, 20}) {
    png[i] = 0;
    png[i + 1] = 0;
    png[i + 2] = char(0x4E);
    png[i + 3] = char(0x20);
  }
  // Without a matching checksum the decoder could refuse the file for that instead of for its
  // size. The chunk type starts at 12, after the 8-byte signature and the 4-byte length.
  auto crc = crc32(std::string_view(png).substr(12, 17));  // "IHDR" and its 13 bytes
  // The checksum follows at 12 + 17 = 29, highest byte first: the shifts are 24, 16, 8 and 0.
  for (int k = 0; k < 4; ++k) png[29 + k] = char((crc >> (24 - 8 * k)) & 0xFF);
  auto decoded = records::decode_rgba(png);
  ASSERT_FALSE(decoded);
  // 20000 × 20000 is 400,000,000 pixels, four times the limit, while the file holds data for only
  // 2 × 2.
  EXPECT_EQ(decoded.error(), "The PNG could not be decoded: the image has more than 100,000,000 pixels");
}

}  // namespace
}  // namespace quorbit::desktop::preview
