// Checks of PNG pictures that pages hand over (editor previews, imported images) made
// before any pixel is decoded: the data URL's form, the size that the IHDR chunk
// declares (core::png::ihdr_size, so a bomb is refused from its header), then the image
// data row by row (library::validate_png), so a 20,000 × 10,000 picture is checked
// without holding 800 MB of pixels.
//
// Pure functions; any thread (callers run them on the blocking pool: a large picture
// takes a while to inflate).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorbit::desktop::capture {

// The bytes of a "data:image/png;base64," URL: "The exported image must be a PNG." for
// another prefix, "The exported image could not be decoded." for bad Base64.
std::expected<std::string, std::string> png_data_url_bytes(std::string_view data_url);

// Every row of the image data decodes at the declared size:
// "The exported image is not a valid PNG." otherwise.
std::expected<void, std::string> check_png_rows(std::string_view png, std::uint32_t width, std::uint32_t height);

}  // namespace quorbit::desktop::capture
