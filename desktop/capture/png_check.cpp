// Checks of PNG pictures from pages. See png_check.h.
#include "desktop/capture/png_check.h"

#include "core/ids/ids.h"
#include "library/validate.h"

namespace quorbit::desktop::capture {

namespace {

constexpr std::string_view png_prefix = "data:image/png;base64,";
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

}  // namespace

std::expected<std::string, std::string> png_data_url_bytes(std::string_view data_url) {
  if (!data_url.starts_with(png_prefix)) return std::unexpected(std::string("The exported image must be a PNG."));
  auto bytes = core::base64_decode(data_url.substr(png_prefix.size()));
  if (!bytes) return std::unexpected(std::string("The exported image could not be decoded."));
  return std::move(*bytes);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ihdr_size(std::string_view png) {
  if (png.size() < 24 || !png.starts_with(png_signature) || png.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair(big_endian(png, 16), big_endian(png, 20));
}

std::expected<void, std::string> check_png_rows(std::string_view png, std::uint32_t width, std::uint32_t height) {
  if (!library::validate_png(png, width, height))
    return std::unexpected(std::string("The exported image is not a valid PNG."));
  return {};
}

}  // namespace quorbit::desktop::capture
