// Reading PNG bytes held in memory with libpng, without a word on the error stream: the
// callers report bad input in their own sentence. libpng reports an error by jumping
// back to the caller's setjmp point, which must not cross C++ objects with destructors,
// so the input is a plain struct.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quorbit::platform::png_memory {

struct Input {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

inline Input input_of(std::string_view bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
}

// For png_set_read_fn with an Input: reading past the end is an error.
inline void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  if (count > input->size - input->at) png_error(png, "truncated");
  std::memcpy(out, input->data + input->at, count);
  input->at += count;
}

// For libpng's read and write structs: errors jump back to the setjmp point, warnings are dropped.
[[noreturn]] inline void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void ignore_warning(png_structp, png_const_charp) {}

}  // namespace quorbit::platform::png_memory
