// The link-sharing service's refusals as user sentences: status sentences, limit
// sentences from the service's JSON error body, retry guidance from Retry-After, and
// the size, count and pixel wording that the local checks share with them, so that a
// limit refused here and the same limit refused by the service read alike. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::desktop::sharing {

// A share receipt (from the service or the local store) that fails its checks.
inline constexpr std::string_view kInvalidShare = "The sharing service returned an invalid share receipt.";

// The limit codes of the service's error body, in their fixed order.
enum class LimitCode {
  uploads_paused,
  request_rate_limit,
  network_hourly_count_limit,
  network_daily_count_limit,
  network_hourly_bytes_limit,
  network_daily_bytes_limit,
  service_daily_limit,
  image_too_large,
  text_too_large,
  image_dimensions_exceeded,
  image_pixels_exceeded,
  upload_budget_exceeded,
};

// {"code": "<LimitCode>", "limit": u64 | null}; other keys ignored.
struct LimitDetails {
  LimitCode code;
  std::optional<std::uint64_t> limit;
};

// Unusable bodies (not JSON, a repeated code or limit, an unknown code, trailing text) give none.
std::optional<LimitDetails> parse_limit_details(std::string_view body);

std::string status_error(long status, std::optional<std::uint64_t> retry);
// Seconds of a Retry-After value given as an unsigned decimal, counted only in 1..172800.
std::optional<std::uint64_t> retry_seconds(std::optional<std::string_view> retry_after);
std::string retry_guidance(std::optional<std::uint64_t> retry);
std::optional<std::string> limit_message(const LimitDetails& details, long status, std::optional<std::uint64_t> retry);
// The sentence for a refused answer. `body` is what was read of it (only for 413, 429 and
// 503, at most 16,384 bytes); none when it was not read or was abandoned.
std::string read_api_error(long status, std::optional<std::string_view> retry_after,
                           const std::optional<std::string>& body);

std::string readable_bytes(std::uint64_t n);
std::string amount(std::uint64_t n);
std::string pixels(std::uint64_t n);

std::string text_size_error(std::uint64_t limit);
std::string image_size_error(std::uint64_t limit);
std::string image_pixel_error(std::uint64_t limit);
std::string image_dimension_error(std::uint64_t limit);

}  // namespace quorbit::desktop::sharing
