// Content for a share link, tested against the service's limits and made ready to
// upload: text as it is, screenshots decoded under strict limits and encoded again as a
// plain 8-bit RGBA PNG (only the pixels travel; no metadata chunk of the input does),
// each with the digest that identifies the content in the receipts store.
//
// Limits (the service's own, worded alike by limits.h):
//   text                      at most 262,144 UTF-8 bytes
//   PNG before and after      at most 20,971,520 bytes
//   data URL payload          at most 27,962,028 Base64 characters
//   image side                1 to 32,768 pixels;  image area at most 40,000,000 pixels
//   decoder allocations       536,870,912 bytes for the header, 320,000,000 for the pixels
//
// prepare_image, read_image_file and prepare_data_url block: run them on the blocking
// pool (prepare_on_worker does). All functions are thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/records/share_content.h"

namespace quorbit::desktop::sharing {

inline constexpr std::uint64_t kMaxTextBytes = 262'144;
inline constexpr std::uint64_t kMaxImageBytes = 20'971'520;
inline constexpr std::uint64_t kMaxDataUrlPayload = 27'962'028;
inline constexpr std::uint32_t kMaxImageSide = 32'768;
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

struct PreparedContent {
  std::string body;                     // exactly the bytes to upload
  std::string digest;                   // content_digest(mime_type, body)
  std::optional<std::uint32_t> width;   // images only
  std::optional<std::uint32_t> height;  // images only
  std::string_view mime_type;           // "text/plain" or "image/png"
};

// A user sentence saying why the content cannot be shared.
template <class T>
using Prepared = std::expected<T, std::string>;

// SHA-256 of the media type, one zero byte and the bytes, in lower-case hexadecimal.
std::string content_digest(std::string_view mime_type, std::string_view bytes);
Prepared<void> validate_dimensions(std::uint64_t width, std::uint64_t height);
Prepared<PreparedContent> prepare_text(std::string_view text);
Prepared<PreparedContent> prepare_image(std::string_view png);
Prepared<std::string> read_image_file(const std::filesystem::path& path);
// The editor's "data:image/png;base64,…" URL.
Prepared<PreparedContent> prepare_data_url(std::string_view url);
std::future<Prepared<PreparedContent>> prepare_on_worker(records::share::ShareContent content);

}  // namespace quorbit::desktop::sharing
