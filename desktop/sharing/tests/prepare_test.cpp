// Preparing share content: text limits and digests, PNG re-encoding and its limits,
// library files and the editor's data URL.
#include "desktop/sharing/prepare.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>

#include "core/ids/ids.h"

namespace quorbit::desktop::sharing {
namespace {

// libpng hands over its output in pieces, so each call adds to what is already there.
void append(std::string* out, png_bytep data, png_size_t n) { out->append(reinterpret_cast<char*>(data), n); }

// A real PNG of the given type whose pixels are a gradient, with a text chunk that must
// not survive preparation.
std::string make_png(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng keeps the address of out and gives it back through png_get_io_ptr, so out must outlive
  // the writer. No flush function is needed for a string in memory.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) { append(static_cast<std::string*>(png_get_io_ptr(p)), d, n); },
      nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // A palette image needs its PLTE chunk ahead of the pixel data, so it is set before
  // png_write_info.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 4);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Comment");
  text.text = const_cast<char*>("secret-location-metadata");
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  int channels = png_get_channels(png, info);
  // Bits are rounded up to whole bytes: 37 one-bit gray pixels need (37 + 7) / 8 = 5 bytes, and 37
  // RGB pixels of 16 bits need 222.
  std::size_t row_bytes = (static_cast<std::size_t>(width) * channels * bit_depth + 7) / 8;
  std::vector<unsigned char> row(row_bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<unsigned char>((i + y) * 37);
    // Each byte holds four 2-bit pixels. The mask 0x33 zeroes the first and third and keeps the
    // second and fourth, so every index stays inside the four-colour palette.
    if (color_type == PNG_COLOR_TYPE_PALETTE)
      for (auto& b : row) b &= 0x33;  // indices 0..3 in 2-bit packing
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A signature, an IHDR chunk and an IDAT chunk of junk: enough for the header check,
// never decodable.
std::string header_only_png(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // PNG stores integers with the highest byte first: 100 becomes 00 00 00 64 in hex.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string chunk = "IHDR";
  chunk += be32(width);
  chunk += be32(height);
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace 0. The explicit
  // length of 5 is needed because the literal would otherwise end at its first zero byte.
  chunk.append("\x08\x06\x00\x00\x00", 5);
  // The length field counts only the data, 4 + 4 + 5 = 13 bytes, and not the four letters of the
  // chunk type.
  out += be32(13);
  out += chunk;
  std::uint32_t crc = 0xFFFFFFFFu;  // the PNG chunk CRC (CRC-32, reflected)
  // The checksum covers the type and the data but not the length. Reading bytes as unsigned char
  // keeps values above 127 from being sign-extended into the upper bits.
  for (unsigned char byte : chunk) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  out += be32(crc ^ 0xFFFFFFFFu);
  out += be32(4);
  out += "IDATjunk";
  // This checksum is a fixed zero, not calculated from the chunk. Code that stops after IHDR does
  // not get this far.
  out += be32(0);
  return out;
}

struct Decoded {
  std::uint32_t width, height;
  int color_type, bit_depth;
};

// libpng supplies the size, while bit depth and colour type come from the raw header: 8 signature
// bytes, 4 of length, 4 of type and 8 of size put them at 24 and 25. No pixels are decoded.
Decoded inspect(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  Decoded d{image.width, image.height, 0, 0};
  png_image_free(&image);
  // IHDR fields sit at fixed offsets.
  d.bit_depth = static_cast<unsigned char>(bytes[24]);
  d.color_type = static_cast<unsigned char>(bytes[25]);
  return d;
}

TEST(SharePrepare, Text) {
  auto abc = prepare_text("abc");
  ASSERT_TRUE(abc);
  // The digest covers the MIME type, a zero byte and the body. The length 14 is 10 + 1 + 3 and
  // keeps the zero byte inside the string.
  EXPECT_EQ(abc->digest, core::sha256_hex(std::string("text/plain\0abc", 14)));
  EXPECT_EQ(abc->mime_type, "text/plain");
  EXPECT_EQ(abc->width, std::nullopt);
  // Whitespace is part of the content: it changes the digest and stays in the body.
  EXPECT_NE(prepare_text(" abc")->digest, abc->digest);
  EXPECT_EQ(prepare_text(" abc\n")->body, " abc\n");
  EXPECT_NE(content_digest("image/png", "abc"), abc->digest);

  // Blank includes Unicode spaces, here the no-break space and the ideographic space, not just the
  // ASCII ones.
  for (std::string_view blank : {"", "  \n\t ", "\u00a0\u3000"})
    EXPECT_EQ(prepare_text(blank).error(), "Add some text before creating a share link.");
  EXPECT_TRUE(prepare_text(std::string(262'144, 'x')));
  const std::string too_large =
      "This text is too large to share. The limit is 256 KB of text. Shorten it or share it in smaller parts.";
  EXPECT_EQ(prepare_text(std::string(262'145, 'x')).error(), too_large);
  // One letter and 262144 spaces make 262145 bytes. The refusal shows that the size is measured
  // with the padding and not after trimming.
  std::string padded = "x";
  padded.append(262'144, ' ');
  EXPECT_EQ(prepare_text(padded).error(), too_large);
}

TEST(SharePrepare, ImagesAreReencodedAsPlainRgba) {
  struct Case {
    int color_type, bit_depth;
  };
  for (auto c : std::vector<Case>{{PNG_COLOR_TYPE_RGB, 16},
                                  {PNG_COLOR_TYPE_PALETTE, 2},
                                  {PNG_COLOR_TYPE_GRAY, 1},
                                  {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                                  {PNG_COLOR_TYPE_RGBA, 8}}) {
    std::string input = make_png(37, 11, c.color_type, c.bit_depth);
    // Makes sure the text really is in the input; without this the check for its absence below
    // would prove nothing.
    ASSERT_NE(input.find("secret-location-metadata"), std::string::npos);
    auto prepared = prepare_image(input);
    ASSERT_TRUE(prepared) << prepared.error();
    auto d = inspect(prepared->body);
    EXPECT_EQ(d.width, 37u);
    EXPECT_EQ(d.height, 11u);
    EXPECT_EQ(d.bit_depth, 8);
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(prepared->width, 37u);
    EXPECT_EQ(prepared->height, 11u);
    EXPECT_EQ(prepared->mime_type, "image/png");
    EXPECT_EQ(prepared->body.find("secret-location-metadata"), std::string::npos);
    EXPECT_EQ(prepared->body.find("tEXt"), std::string::npos);
    // The digest belongs to the re-encoded bytes that get uploaded, not to the bytes passed in.
    EXPECT_EQ(prepared->digest, content_digest("image/png", prepared->body));
  }
}

TEST(SharePrepare, ImageLimits) {
  // Exactly 32768 pixels on a side is still allowed, and this image is complete, so it must also
  // decode.
  EXPECT_TRUE(prepare_image(make_png(32'768, 1, PNG_COLOR_TYPE_RGB, 8)));
  const std::string too_wide =
      "This screenshot is too wide or tall to share. Each side must be 32768 pixels or less. Crop the image and try "
      "again.";
  // The pixel data here cannot be decoded, so getting the size sentence shows that dimensions are
  // checked from the header first.
  EXPECT_EQ(prepare_image(header_only_png(32'769, 1)).error(), too_wide);
  // libpng by default refuses sides above 1,000,000 with an error of its own; the user must still
  // see the sentence about size.
  EXPECT_EQ(prepare_image(header_only_png(1, 2'000'000)).error(), too_wide);
  // Both sides are within 32768, but 8000 x 5001 is 40,008,000 pixels.
  EXPECT_EQ(prepare_image(header_only_png(8'000, 5'001)).error(),
            "This screenshot has too many pixels to share. The limit is 40 million pixels in total. Crop the image "
            "and try again.");
  EXPECT_EQ(validate_dimensions(0, 10).error(),
            "This screenshot has invalid dimensions. Capture it again and try sharing.");
  // The dimensions are fine here, so the failure comes from the decoding step.
  EXPECT_EQ(prepare_image(header_only_png(100, 100)).error(), "This screenshot could not be decoded safely.");
  EXPECT_EQ(prepare_image("\xFF\xD8\xFF\xE0 a JPEG").error(), "This screenshot is not a valid PNG.");
  // 20 MB is 20,971,520 bytes and this is one more. The bytes are not a PNG either, so the size
  // check has to come before the signature check.
  EXPECT_EQ(prepare_image(std::string(20'971'521, '\0')).error(),
            "This screenshot is too large to share. The limit is 20 MB. Crop the image and try again.");
}

TEST(SharePrepare, FilesAndDataUrls) {
  auto dir = std::filesystem::temp_directory_path() / ("share-prepare-" + core::new_uuid());
  std::filesystem::create_directories(dir);
  std::string png = make_png(3, 2, PNG_COLOR_TYPE_RGB, 8);
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read below.
  std::ofstream(dir / "small.png", std::ios::binary) << png;
  std::ofstream(dir / "big.png", std::ios::binary) << std::string(20'971'521, 'x');
  // Reading gives back the file's bytes unchanged; re-encoding is left to the prepare step.
  EXPECT_EQ(read_image_file(dir / "small.png"), png);
  EXPECT_EQ(read_image_file(dir / "missing.png").error(), "The saved screenshot is unavailable.");
  EXPECT_EQ(read_image_file(dir / "big.png").error(),
            "This screenshot is too large to share. The limit is 20 MB. Crop the image and try again.");
  std::filesystem::remove_all(dir);

  auto url = prepare_data_url("data:image/png;base64," + core::base64_encode(png));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->width, 3u);
  EXPECT_EQ(prepare_data_url("data:image/jpeg;base64,AAAA").error(), "Share links require a PNG screenshot.");
  EXPECT_EQ(prepare_data_url("data:").error(), "Share links require a PNG screenshot.");
  EXPECT_EQ(prepare_data_url("data:image/png;base64,AA!A").error(), "This screenshot could not be decoded.");
  std::string long_url = "data:image/png;base64,";
  // 20,971,520 bytes encode to 6,990,507 groups of 4 characters, 27,962,028 in all. One character
  // more is refused for its length.
  long_url.append(27'962'029, 'A');
  EXPECT_EQ(prepare_data_url(long_url).error(),
            "This screenshot is too large to share. The limit is 20 MB. Crop the image and try again.");

  // get() waits for the worker, so the result is complete when it is checked.
  auto worker = prepare_on_worker(records::share::TextContent{"from the pool"}).get();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->body, "from the pool");
}

}  // namespace
}  // namespace quorbit::desktop::sharing
