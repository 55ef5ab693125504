// The PNG reader against OpenCV's own PNG codec, which it replaces: for every kind of PNG
// a capture or an imported picture can be, both give the same grey and BGR pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "desktop/platform/linux/screen_reading/vision/png_pixels.h"

namespace quorbit::platform::vision {
namespace {

// Writes small PNGs in memory with libpng and compares what read_png_pixels makes of them with
// what cv::imdecode makes of the same bytes. A Kind is one row of the table: its colour type,
// depth and two flags steer picture(), which fills the samples by a fixed formula, so every run
// sees the same images. The encoded bytes pass through append_bytes into a string, and both
// decoders read that one string. The second test damages such a string and expects the reader to
// report an invalid file.
struct Kind {
  const char* name;
  int color_type;
  int bit_depth;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
};

// libpng calls this many times with successive pieces of the file. The target string comes from
// the pointer given to png_set_write_fn, and the explicit size keeps zero bytes in the data.
void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// A 37 × 23 picture of that kind whose samples cover the whole range of its depth.
std::string picture(const Kind& kind) {
  const int width = 37, height = 23;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, width, height, kind.bit_depth, kind.color_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Highest sample value: 1 at 1 bit, 15 at 4 bits, 65535 at 16 bits.
  const int max = (1 << kind.bit_depth) - 1;
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
    // One entry for each possible index, 4 at 2 bits and 256 at 8 bits, so no pixel can point
    // outside the palette.
    std::vector<png_color> palette(std::size_t(max) + 1);
    for (std::size_t i = 0; i < palette.size(); ++i)
      palette[i] = {png_byte(i * 37 % 256), png_byte(i * 91 % 256), png_byte(255 - i * 13 % 256)};
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (kind.transparency) {
      // For a palette, tRNS holds an alpha for each entry: entry 0 gets 0, entry 1 gets 29.
      std::vector<png_byte> alpha(palette.size());
      for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = png_byte(i * 29 % 256);
      png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    }
  } else if (kind.transparency) {
    png_color_16 key{};
    // At 8 bits the key is 127. A grey pixel matches when its sample is 127, an RGB pixel only
    // when all three samples are.
    key.gray = key.red = key.green = key.blue = png_uint_16(max / 2);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the chunks that precede the image data, so palette and tRNS have to be set by now.
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const int bits = channels * kind.bit_depth;
  // Rows are rounded up to whole bytes: 37 one-bit samples take (37 + 7) / 8 = 5 bytes. They start
  // zeroed, which the |= for packed samples relies on.
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>((std::size_t(width) * bits + 7) / 8));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The unsigned product wraps, and the remainder keeps its low bits. At 8 bits, x = 1 with
        // y = c = 0 gives 7 * 2654435761 % 256 = 215.
        const unsigned value = unsigned((x * 7 + y * 13 + c * 29) * 2654435761u % unsigned(max + 1));
        const int bit = (x * channels + c) * kind.bit_depth;
        auto& row = rows[std::size_t(y)];
        if (kind.bit_depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[std::size_t(bit / 8)] = png_byte(value >> 8);
          row[std::size_t(bit / 8) + 1] = png_byte(value & 0xff);
        } else if (kind.bit_depth == 8) {
          row[std::size_t(bit / 8)] = png_byte(value);
        } else {
          // Packed samples fill a byte from its high bits down: at 2 bits, x = 1 starts at bit 2
          // and is shifted left by 8 - 2 - 2 = 4.
          row[std::size_t(bit / 8)] |= png_byte(value << (8 - kind.bit_depth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // Takes the whole picture and, for an interlaced one, makes the Adam7 passes itself, so the rows
  // are prepared the same way for both.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngPixels, GiveTheSameGreyAndColourAsOpenCvsCodecForEveryKindOfPng) {
  const Kind kinds[] = {
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16},
      {"grey with a transparent value", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey and alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"palette 2-bit", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 8-bit", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"RGB", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
      {"RGB with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGBA", PNG_COLOR_TYPE_RGBA, 8},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGBA, 16},
      {"RGBA interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
      {"grey 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
  };
  for (const auto& kind : kinds) {
    const std::string png = picture(kind);
    // A one-row view of the string's bytes, not a copy; png has to outlive it. The const_cast is
    // needed only because cv::Mat takes a non-const pointer.
    const cv::Mat bytes(1, int(png.size()), CV_8UC1, const_cast<char*>(png.data()));
    for (auto [pixels, mode] : {std::pair{PngPixels::grey, cv::IMREAD_GRAYSCALE}, {PngPixels::bgr, cv::IMREAD_COLOR}}) {
      const cv::Mat expected = cv::imdecode(bytes, mode);
      ASSERT_FALSE(expected.empty()) << kind.name;
      auto read = read_png_pixels(png, pixels);
      ASSERT_TRUE(read) << kind.name;
      EXPECT_EQ(read->type(), expected.type()) << kind.name;
      // Has to hold before the next check, since cv::norm throws on arrays of different sizes.
      ASSERT_EQ(read->size(), expected.size()) << kind.name;
      // NORM_INF is the largest difference of any sample, so a single value off by one fails.
      EXPECT_EQ(cv::norm(*read, expected, cv::NORM_INF), 0)
          << kind.name << (mode == cv::IMREAD_COLOR ? " colour" : " grey");
    }
  }
}

TEST(PngPixels, ABrokenPngIsInvalidAndNothingIsReadPastItsEnd) {
  const std::string png = picture({"RGB", PNG_COLOR_TYPE_RGB, 8});
  std::string corrupt = png;
  corrupt[corrupt.size() / 2] ^= 0x5a;  // inside the image data: its check fails
  // The cut at 40 bytes falls just after the signature (8) and the IHDR chunk (25), inside the
  // next chunk's header; the last case ends within the signature itself.
  for (const std::string& broken :
       {png.substr(0, png.size() / 2), png.substr(0, 40), corrupt, std::string("\x89PNG")}) {
    auto read = read_png_pixels(broken, PngPixels::grey);
    // Stops here if a read succeeded, because error() may only be called on a failed result.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), PngReadFailure::invalid);
  }
}

}  // namespace
}  // namespace quorbit::platform::vision
