// Reading PNG bytes held in memory: the size from the header, the pixels as 8-bit RGBA,
// BGR or grey, and a check that every row of the image data inflates, made without
// keeping the pixels. Callers set their own limits and turn a failure into their own
// sentence; the failure carries libpng's text.
//
//   auto image = png::decode(bytes, png::Layout::rgba8, {.max_pixels = 100'000'000});
//   if (!image) return fmt::format("The PNG could not be decoded: {}", image.error().message);
//
// rgba8 comes through libpng's simplified reader: gamma and 16-bit samples converted to
// 8-bit sRGB, palettes and grey expanded, alpha kept or 255. The others come through the
// low-level reader with the samples as stored: 16-bit samples keep their high byte and no
// gamma is applied. rgba8_samples expands palettes, grey and transparency and keeps alpha
// (255 where there is none). bgr8 and grey8 are read the way OpenCV's PNG codec reads
// them, so that the pixels are the ones that codec gives: alpha dropped (not composited),
// palettes and small grey depths expanded, and grey from colour as
// 0.299 R + 0.587 G + 0.114 B.
//
// Pure functions; any thread. A large picture takes a while to inflate: callers on the
// main loop run these on the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::core::png {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// Decoded pixels, rows top to bottom without padding: width × height × 4 bytes for
// RGBA, × 3 for BGR, × 1 for grey.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class Layout { rgba8, rgba8_samples, bgr8, grey8 };

// 0 means no limit of ours. The pixel and byte limits are checked from the header, before
// any pixel is decoded. The last three are libpng's own limits, which the simplified
// reader (rgba8) keeps at libpng's defaults; 0 or false keeps the default elsewhere too.
struct Limits {
  std::uint64_t max_pixels = 0;         // width × height
  std::uint64_t max_decoded_bytes = 0;  // width × height × the layout's bytes a pixel
  std::uint32_t max_side = 0;           // widest and tallest picture libpng reads
  std::size_t chunk_budget = 0;         // the largest allocation libpng makes for one chunk
  bool any_chunk_count = false;         // no cap on the number of ancillary chunks
};

struct Failure {
  enum class Kind {
    unreadable,     // no PNG header could be read
    too_large,      // over one of the caller's limits (no message)
    damaged,        // the header was read, the image data was not
    out_of_memory,  // no memory for the decoder or the pixels
  };
  Kind kind = Kind::unreadable;
  std::string message;  // libpng's text, "unexpected end of file" for bytes cut short
};

// (width, height) from the IHDR chunk without decoding anything: the bytes are at least
// 24 long, begin with the PNG signature and hold "IHDR" at byte 12.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ihdr_size(std::string_view bytes);

// The size that the header declares, as libpng reads it (low-level reader).
std::expected<Size, Failure> read_header(std::string_view bytes, const Limits& limits);

// Every row of the image data inflates and the end of the image is read, holding one row
// at a time (low-level reader): a 20,000 × 10,000 picture is checked without 800 MB of
// pixels.
std::expected<void, Failure> check_rows(std::string_view bytes, const Limits& limits);

// The pixels into storage the caller provides: allocate(size, stride) gives the first
// row, each next one stride bytes further (stride = width × the layout's bytes a pixel),
// or nullptr when it has no memory (out_of_memory).
using Allocate = std::function<std::uint8_t*(Size size, std::size_t stride)>;
std::expected<Size, Failure> decode_into(std::string_view bytes, Layout layout, const Limits& limits,
                                         const Allocate& allocate);

// The pixels in a vector of their own.
std::expected<Image, Failure> decode(std::string_view bytes, Layout layout, const Limits& limits);

}  // namespace quorbit::core::png
