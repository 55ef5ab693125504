// See png_pixels.h.
#include "desktop/platform/linux/vision/png_pixels.h"

#include <png.h>

#include <csetjmp>
#include <new>
#include <vector>

#include "desktop/platform/png_memory.h"

namespace quorbit::platform::vision {

namespace {

using png_memory::ignore_warning;
using png_memory::Input;
using png_memory::quiet_error;
using png_memory::read_bytes;

// libpng's error jumps must not cross C++ objects with destructors: the two steps below
// keep only plain values between the jump and its target, and the caller owns the rest.
class ReadStruct {
 public:
  ReadStruct() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, ignore_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~ReadStruct() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;

  bool made() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads the header and sets up the conversion to `channels` (1 grey, 3 BGR) 8-bit
// samples; false when the header cannot be read.
bool begin(const ReadStruct& reader, Input* input, int channels, png_uint_32* width, png_uint_32* height) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, input, read_bytes);
  png_read_info(png, info);
  int depth = 0;
  int color = 0;
  png_get_IHDR(png, info, width, height, &depth, &color, nullptr, nullptr, nullptr);
  if (depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((color & PNG_COLOR_MASK_COLOR) != 0 && channels == 3)
    png_set_bgr(png);
  else if (channels == 3)
    png_set_gray_to_rgb(png);
  else
    png_set_rgb_to_gray(png, 1, 0.299, 0.587);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == png_size_t(*width) * png_size_t(channels);
}

// Reads every row, and the chunks after them, into `rows`; false on a decoding error.
bool finish(const ReadStruct& reader, png_bytepp rows) {
  png_structp png = reader.png();
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<cv::Mat, PngReadFailure> read_png_pixels(std::string_view png, PngPixels pixels) {
  const int channels = pixels == PngPixels::bgr ? 3 : 1;
  ReadStruct reader;
  if (!reader.made()) return std::unexpected(PngReadFailure::out_of_memory);
  Input input = png_memory::input_of(png);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!begin(reader, &input, channels, &width, &height)) return std::unexpected(PngReadFailure::invalid);
  try {
    cv::Mat image(static_cast<int>(height), static_cast<int>(width), channels == 3 ? CV_8UC3 : CV_8UC1);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.ptr<png_byte>(static_cast<int>(y));
    if (!finish(reader, rows.data())) return std::unexpected(PngReadFailure::invalid);
    return image;
  } catch (const cv::Exception&) {
    return std::unexpected(PngReadFailure::out_of_memory);
  } catch (const std::bad_alloc&) {
    return std::unexpected(PngReadFailure::out_of_memory);
  }
}

}  // namespace quorbit::platform::vision
