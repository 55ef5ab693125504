// Refusal and limit sentences of the link-sharing service (see limits.h).
#include "desktop/sharing/limits.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "core/json/json.h"

namespace quorbit::desktop::sharing {
namespace {

namespace json = core::json;

// One limit the service can report. `status` is the HTTP status the code must arrive with,
// needs_limit marks sentences that print a number, and `guidance` marks those followed by advice
// on when to retry.
struct Row {
  std::string_view code;
  long status;
  bool needs_limit;
  bool guidance;
};

// The order is part of the meaning: a row's index is the numeric value of its LimitCode.
// parse_limit_details casts the index to the enum and limit_message indexes back, so a row and its
// enumerator must be added or moved together.
constexpr std::array<Row, 12> kRows = {{
    {"uploads_paused", 503, false, true},
    {"request_rate_limit", 429, false, true},
    {"network_hourly_count_limit", 429, true, true},
    {"network_daily_count_limit", 429, true, true},
    {"network_hourly_bytes_limit", 429, true, true},
    {"network_daily_bytes_limit", 429, true, true},
    {"service_daily_limit", 429, false, true},
    {"image_too_large", 413, true, false},
    {"text_too_large", 413, true, false},
    {"image_dimensions_exceeded", 413, true, false},
    {"image_pixels_exceeded", 413, true, false},
    {"upload_budget_exceeded", 413, true, false},
}};

std::string unit_count(std::uint64_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// Codes whose row has needs_limit false may arrive with limit 0 and must not print it.
// limit_message has already refused the others when no limit was given.
std::string sentence(LimitCode code, std::uint64_t limit) {
  switch (code) {
    case LimitCode::uploads_paused:
      return "New shares are temporarily paused. Existing links still work.";
    case LimitCode::request_rate_limit:
      return "Too many sharing requests from this network in a short time.";
    case LimitCode::network_hourly_count_limit:
      return fmt::format("This network has reached its hourly sharing limit of {}.", amount(limit));
    case LimitCode::network_daily_count_limit:
      return fmt::format("This network has reached its daily sharing limit of {}.", amount(limit));
    case LimitCode::network_hourly_bytes_limit:
      return fmt::format(
          "This upload exceeds the remaining allowance for this network ({} per hour). Try a smaller item, or wait "
          "for the allowance to reset.",
          readable_bytes(limit));
    case LimitCode::network_daily_bytes_limit:
      return fmt::format(
          "This upload exceeds the remaining allowance for this network ({} per day). Try a smaller item, or wait "
          "for the allowance to reset.",
          readable_bytes(limit));
    case LimitCode::service_daily_limit:
      return "Quorbit does not have enough daily sharing capacity for this upload.";
    case LimitCode::image_too_large:
      return image_size_error(limit);
    case LimitCode::text_too_large:
      return text_size_error(limit);
    case LimitCode::image_dimensions_exceeded:
      return image_dimension_error(limit);
    case LimitCode::image_pixels_exceeded:
      return image_pixel_error(limit);
    case LimitCode::upload_budget_exceeded:
      return fmt::format(
          "This item exceeds the current sharing allowance of {} per upload. Crop the image or shorten the text "
          "before trying again.",
          readable_bytes(limit));
  }
  // Reached only for a value outside the enumerators handled above; without it the function would
  // end with no result.
  return {};
}

}  // namespace

// Anything but an object with a known string code gives nullopt, and the caller falls back to the
// status sentence. Other members are ignored.
std::optional<LimitDetails> parse_limit_details(std::string_view body) {
  auto value = json::parse(body);  // refuses repeated keys and trailing text
  if (!value || !value->is_object()) return std::nullopt;
  auto code = value->find("code");
  if (code == value->end() || !code->is_string()) return std::nullopt;
  LimitDetails details{};
  bool known = false;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].code == code->get_ref<const std::string&>()) {
      details.code = static_cast<LimitCode>(i);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  // A missing limit is accepted here, because whether it is required depends on the row and is
  // checked in limit_message. A limit that is present but does not decode rejects the whole body.
  if (auto limit = value->find("limit"); limit != value->end()) {
    if (!json::decode(*limit, details.limit)) return std::nullopt;
  }
  return details;
}

// The general sentence for a status, used when no coded limit applies. The retry time appears only
// for 429; a 503 takes the default branch and says nothing of it.
std::string status_error(long status, std::optional<std::uint64_t> retry) {
  switch (status) {
    case 400:
    case 415:
    case 422:
      return "The sharing service could not accept this item. Try a smaller screenshot or shorter text.";
    case 401:
    case 403:
      return "This share could not be authorized. Create a new link or try again later.";
    case 409:
      return "This item is already being uploaded. Wait a few seconds and try again.";
    case 413:
      return "This item exceeds the sharing size limit. Crop the image or shorten the text before trying again.";
    case 429:
      return fmt::format("Sharing is temporarily limited. {}", retry_guidance(retry));
    default:
      if (status >= 500 && status <= 599)
        return "The sharing service is temporarily unavailable. Please try again later.";
      return "The sharing service returned an unexpected response. Please try again later.";
  }
}

// Accepts only a plain count of seconds. The date form of Retry-After contains letters, so it
// gives nullopt and the advice becomes "Please try again later."
std::optional<std::uint64_t> retry_seconds(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view v = *header;
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  // One leading plus is tolerated: "+120" reads as 120, while "++120" fails at the second sign and
  // a lone "+" is empty.
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Checked before multiplying: at or below this bound n * 10 + 9 still fits in 64 bits, so a
    // long run of digits is refused instead of wrapping round to a small, believable wait.
    if (n > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Zero and waits above 172,800 seconds (48 hours) count as no usable time.
  if (n < 1 || n > 172'800) return std::nullopt;
  return n;
}

std::string retry_guidance(std::optional<std::uint64_t> retry) {
  if (!retry) return "Please try again later.";
  std::uint64_t s = *retry;
  std::string when;
  if (s < 60) {
    when = unit_count(s, "second");
  } else {
    // Rounds up, so the user is not told to return too early: 61 seconds gives 120 / 60 = 2
    // minutes. It can also carry into hours: 3,541 seconds gives 60 minutes, shown as "1 hour".
    std::uint64_t m = (s + 59) / 60;
    if (m < 60) {
      when = unit_count(m, "minute");
    } else {
      std::uint64_t h = m / 60, r = m % 60;
      // Zero minutes are left out: 7,200 seconds reads "2 hours", and 7,260 reads "2 hours and 1
      // minute".
      when = r == 0 ? unit_count(h, "hour") : fmt::format("{} and {}", unit_count(h, "hour"), unit_count(r, "minute"));
    }
  }
  return fmt::format("Try again in about {}.", when);
}

std::optional<std::string> limit_message(const LimitDetails& details, long status, std::optional<std::uint64_t> retry) {
  // An implausible limit voids the message even for codes that would not print it.
  if (details.limit && (*details.limit < 1 || *details.limit > 1'000'000'000'000ull)) return std::nullopt;
  const Row& row = kRows.at(static_cast<std::size_t>(details.code));
  // A code must come with its own status. "image_too_large" in a 429 is not believed, and the user
  // gets the general 429 sentence.
  if (row.status != status || (row.needs_limit && !details.limit)) return std::nullopt;
  std::string text = sentence(details.code, details.limit.value_or(0));
  if (row.guidance) {
    text += ' ';
    text += retry_guidance(retry);
  }
  return text;
}

// Combines the three sources, with the status sentence as the fallback for every doubt. A 503 with
// code "uploads_paused" and Retry-After 120 gives the paused sentence followed by "Try again in
// about 2 minutes."
std::string read_api_error(long status, std::optional<std::string_view> retry_after,
                           const std::optional<std::string>& body) {
  auto retry = retry_seconds(retry_after);
  std::string fallback = status_error(status, retry);
  if ((status == 413 || status == 429 || status == 503) && body) {
    if (auto details = parse_limit_details(*body))
      if (auto message = limit_message(*details, status, retry)) return *message;
  }
  return fallback;
}

// Units are powers of 1,024 with one decimal, cut off and not rounded, so a limit is never shown
// larger than it is. 1,048,575 bytes reads "1023.9 KB", not "1 MB".
std::string readable_bytes(std::uint64_t n) {
  if (n < 1024) return fmt::format("{} byte{}", n, n == 1 ? "" : "s");
  int shift = n >= (1ull << 30) ? 30 : n >= (1ull << 20) ? 20 : 10;
  const char* unit = shift == 30 ? "GB" : shift == 20 ? "MB" : "KB";
  // floor(n × 10 / 2^shift) without overflowing for the largest n.
  std::uint64_t unit_size = 1ull << shift;
  // t counts tenths of a unit. Whole units and remainder are scaled apart: for 1,536 bytes that is
  // 1 * 10 + 512 * 10 / 1024 = 15, shown as "1.5 KB".
  std::uint64_t t = n / unit_size * 10 + (n % unit_size) * 10 / unit_size;
  if (t % 10 == 0) return fmt::format("{} {}", t / 10, unit);
  return fmt::format("{}.{} {}", t / 10, t % 10, unit);
}

std::string amount(std::uint64_t n) { return unit_count(n, "upload"); }

// Shortens only exact millions, so no digits are lost: 40,000,000 reads "40 million", but
// 2,500,000 is printed as 2500000.
std::string pixels(std::uint64_t n) {
  if (n % 1'000'000 == 0) return fmt::format("{} million", n / 1'000'000);
  return fmt::format("{}", n);
}

std::string text_size_error(std::uint64_t limit) {
  return fmt::format(
      "This text is too large to share. The limit is {} of text. Shorten it or share it in smaller parts.",
      readable_bytes(limit));
}

std::string image_size_error(std::uint64_t limit) {
  return fmt::format("This screenshot is too large to share. The limit is {}. Crop the image and try again.",
                     readable_bytes(limit));
}

std::string image_pixel_error(std::uint64_t limit) {
  return fmt::format(
      "This screenshot has too many pixels to share. The limit is {} pixels in total. Crop the image and try again.",
      pixels(limit));
}

std::string image_dimension_error(std::uint64_t limit) {
  return fmt::format(
      "This screenshot is too wide or tall to share. Each side must be {} pixels or less. Crop the image and try "
      "again.",
      limit);
}

}  // namespace quorbit::desktop::sharing
