// Checks of PNG pictures that pages hand over (editor previews, imported images) made
// before any pixel is decoded: the data URL's form, the size that the IHDR chunk
// declares (so a bomb is refused from its header), then the image data row by row
// (library::validate_png), so a 20,000 × 10,000 picture is checked without holding
// 800 MB of pixels.
//
// Pure functions; any thread (callers run them on the blocking pool: a large picture
// takes a while to inflate).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorbit::desktop::capture {

// The bytes of a "data:image/png;base64," URL: "The exported image must be a PNG." for
// another prefix, "The exported image could not be decoded." for bad Base64.
std::expected<std::string, std::string> png_data_url_bytes(std::string_view data_url);

// Width and height from the IHDR chunk: the bytes are at least 24 long, begin with the
// PNG signature and hold "IHDR" at byte 12; the sizes are big-endian at 16 and 20.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ihdr_size(std::string_view png);

// Every row of the image data decodes at the declared size:
// "The exported image is not a valid PNG." otherwise.
std::expected<void, std::string> check_png_rows(std::string_view png, std::uint32_t width, std::uint32_t height);

}  // namespace quorbit::desktop::capture
