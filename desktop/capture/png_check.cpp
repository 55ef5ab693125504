// Checks of PNG pictures from pages. See png_check.h.
#include "desktop/capture/png_check.h"

#include "core/ids/ids.h"
#include "library/validate.h"

namespace quorbit::desktop::capture {

namespace {

// Compared byte for byte, so another letter case or an extra parameter before ";base64" is
// refused.
constexpr std::string_view png_prefix = "data:image/png;base64,";

}  // namespace

std::expected<std::string, std::string> png_data_url_bytes(std::string_view data_url) {
  if (!data_url.starts_with(png_prefix)) return std::unexpected(std::string("The exported image must be a PNG."));
  // Decodes just the part after the prefix. Nothing here looks at the bytes, so the result may not
  // be a PNG until check_png_rows has run.
  auto bytes = core::base64_decode(data_url.substr(png_prefix.size()));
  if (!bytes) return std::unexpected(std::string("The exported image could not be decoded."));
  return std::move(*bytes);
}

// The caller reads width and height from the header and checks their limits first.
std::expected<void, std::string> check_png_rows(std::string_view png, std::uint32_t width, std::uint32_t height) {
  if (!library::validate_png(png, width, height))
    return std::unexpected(std::string("The exported image is not a valid PNG."));
  return {};
}

}  // namespace quorbit::desktop::capture
