// PNG encoding through libpng. See png_writer.h.
#include "desktop/platform/linux/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

namespace quorbit::platform::x11 {

namespace {

struct Writer {
  std::string out;
  std::string message;
};

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Writer*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), n);
}
void flush_nothing(png_structp) {}
[[noreturn]] void fail(png_structp png, png_const_charp message) {
  static_cast<Writer*>(png_get_error_ptr(png))->message = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}
void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::string, std::string> encode_png(const RgbaImage& image, PngKind kind) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected("Invalid captured image size.");
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, fail, ignore_warning);
  if (!png) return std::unexpected("PNG encoding failed");
  png_infop info = png_create_info_struct(png);
  const bool opaque = kind == PngKind::opaque_screen;
  // Kept outside the jump: one row of RGB for opaque images.
  std::vector<png_byte> row(opaque ? std::size_t{image.width} * 3 : 0);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(writer.message.empty() ? "PNG encoding failed" : writer.message);
  }
  png_set_write_fn(png, &writer, write_bytes, flush_nothing);
  // libpng refuses rows wider than 1,000,000 pixels unless told otherwise.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, image.width, image.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (opaque) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, 2);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  }
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + y * stride;
    if (opaque) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        row[x * 3] = src[x * 4];
        row[x * 3 + 1] = src[x * 4 + 1];
        row[x * 3 + 2] = src[x * 4 + 2];
      }
      png_write_row(png, row.data());
    } else {
      png_write_row(png, const_cast<png_bytep>(src));
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(writer.out);
}

}  // namespace quorbit::platform::x11
