// Test pictures: PNG bytes written with libpng in memory.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorbit::library::testing {

// An 8-bit grey PNG of the given size whose pixels follow a simple pattern (seeded so
// that different seeds give different bytes).
// A grey picture; `noisy` fills it with pseudo-random values, which barely compress, so
// the file is about width × height bytes (as large as a screenshot of that size is).
inline std::string make_png(std::uint32_t width, std::uint32_t height, int seed = 0, bool noisy = false) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(width);
  std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      row[x] = static_cast<png_byte>(noisy ? state >> 24 : (x * 7 + y * 13 + seed * 31) & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace quorbit::library::testing
