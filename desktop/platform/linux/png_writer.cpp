// PNG encoding: screens through libdeflate, icons through libpng. See png_writer.h.
#include "desktop/platform/linux/png_writer.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <string_view>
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

void put_u32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

// One chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
  put_u32(out, std::uint32_t(size));
  out.append(type);
  std::uint32_t crc = libdeflate_crc32(0, type.data(), type.size());
  if (size) {
    out.append(reinterpret_cast<const char*>(data), size);
    crc = libdeflate_crc32(crc, data, size);
  }
  put_u32(out, crc);
}

// The image's rows as PNG scanlines of RGB with the Sub filter (each byte minus the same
// channel of the pixel to its left): cheap to compute and good on both flat screen areas
// and photographs, where no filter at all doubles the size.
std::vector<std::uint8_t> sub_filtered_rgb(const RgbaImage& image) {
  const std::size_t row_bytes = 1 + std::size_t{image.width} * 3;
  std::vector<std::uint8_t> out(row_bytes * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.pixels.data() + std::size_t{y} * image.width * 4;
    std::uint8_t* row = out.data() + y * row_bytes;
    *row++ = 1;  // Sub
    std::uint8_t r = 0, g = 0, b = 0;
    for (std::uint32_t x = 0; x < image.width; ++x, in += 4, row += 3) {
      row[0] = std::uint8_t(in[0] - r);
      row[1] = std::uint8_t(in[1] - g);
      row[2] = std::uint8_t(in[2] - b);
      r = in[0], g = in[1], b = in[2];
    }
  }
  return out;
}

// An opaque screen as RGB: filtered rows compressed at once by libdeflate's fastest
// level, which takes about half of zlib's time at its own fastest for a smaller result.
std::expected<std::string, std::string> encode_opaque(const RgbaImage& image) {
  const auto rows = sub_filtered_rgb(image);
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(1),
                                                                                      libdeflate_free_compressor);
  if (!compressor) return std::unexpected("PNG encoding failed: out of memory");
  std::vector<std::uint8_t> zlib(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
  const std::size_t packed =
      libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), zlib.data(), zlib.size());
  if (packed == 0) return std::unexpected("PNG encoding failed");
  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.reserve(packed + 1024);
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = std::uint8_t(image.width >> (24 - 8 * i));
    header[4 + i] = std::uint8_t(image.height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0
  put_chunk(out, "IHDR", header, sizeof header);
  constexpr std::size_t kIdatBytes = std::size_t{1} << 20;
  for (std::size_t at = 0; at < packed; at += kIdatBytes)
    put_chunk(out, "IDAT", zlib.data() + at, std::min(kIdatBytes, packed - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::expected<std::string, std::string> encode_png(const RgbaImage& image, PngKind kind) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected("Invalid captured image size.");
  if (kind == PngKind::opaque_screen) return encode_opaque(image);
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, fail, ignore_warning);
  if (!png) return std::unexpected("PNG encoding failed");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(writer.message.empty() ? "PNG encoding failed" : writer.message);
  }
  png_set_write_fn(png, &writer, write_bytes, flush_nothing);
  // libpng refuses rows wider than 1,000,000 pixels unless told otherwise.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::move(writer.out);
}

}  // namespace quorbit::platform::x11
