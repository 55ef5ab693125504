// The clipboard capture policy (see capture_policy.h).
#include "clipboard/capture_policy/capture_policy.h"

#include <array>
#include <cstddef>

#include "clipboard/text/text.h"

namespace quorbit::clipboard::capture_policy {
namespace {

using text::Regex;

constexpr const char* kPatternFault = "built-in secret pattern";

struct Patterns {
  std::array<Regex, 6> credentials{{
      {R"((?i)\b(?:password|passphrase|passcode|api[ _-]?key|secret[ _-]?key|access[ _-]?token|client[ _-]?secret)\b\s*[:=]\s*\S{3,})",
       kPatternFault},
      {R"((?i)-----BEGIN (?:(?:RSA|EC|DSA|OPENSSH|PGP) )?PRIVATE KEY-----)", kPatternFault},
      {R"((?i)\bbearer\s+[A-Za-z0-9._~+/=-]{20,}\b)", kPatternFault},
      // A compact JSON Web Token: "eyJ" is the start of the Base64url of `{"` and a letter.
      {R"(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)", kPatternFault},
      // Vendor tokens: OpenAI keys, AWS access key ids, GitHub tokens, Slack tokens.
      {R"(\b(?:sk-(?:proj-)?[A-Za-z0-9_-]{16,}|AKIA[0-9A-Z]{16}|gh[pous]_[A-Za-z0-9]{30,}|xox[baprs]-[A-Za-z0-9-]{16,})\b)",
       kPatternFault},
      {R"((?i)\b(?:recovery|backup)\s+(?:code|key)s?\b\s*[:#=-]?\s*[A-Z0-9]{4,8}(?:[- ][A-Z0-9]{4,8}){1,3}\b)",
       kPatternFault},
  }};
  Regex hyphenated{R"((?i)\b[a-z]{2,8}-[a-z0-9]{3,}(?:-[a-z0-9]{3,}){2,}\b)", kPatternFault};
  Regex payment{
      R"((?i)\b(?:payment|transaction|invoice|card|account|iban)\s*(?:id|number|reference)?\s*[:#=-]\s*[A-Z0-9][A-Z0-9 -]{7,34}\b)",
      kPatternFault};
  Regex digits{R"(\d+)", kPatternFault};
  Regex national{
      R"((?i)\b(?:ssn|social[ -]+security(?:[ -]+number)?|tax[ _-]?id|national[ _-]?id)\b\s*[:#=-]\s*[A-Z0-9 -]{6,24}\b)",
      kPatternFault};
  Regex password_shape{R"(^[A-Za-z0-9]{3,}(-[A-Za-z0-9]{3,}){1,5}$)", kPatternFault};
  Regex uuid_shape{R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)", kPatternFault};
};

const Patterns& patterns() {
  static const Patterns p;  // compiled once, on first use
  return p;
}

bool has_ascii_digit(std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

bool has_ascii_letter(std::string_view s) {
  for (char c : s)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

bool has_ascii_upper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

bool hyphenated_token(std::string_view t) {
  for (auto [begin, end] : patterns().hyphenated.find_all(t)) {
    std::string_view match = t.substr(begin, end - begin);
    std::string_view tail = match.substr(match.find('-') + 1);
    if (tail.size() >= 12 && has_ascii_digit(tail) && has_ascii_letter(tail)) return true;
  }
  return false;
}

// Card and account numbers: one run of 13 to 19 digits, or three or more four-digit
// groups in a row separated by single spaces or hyphens.
bool card_like_digits(std::string_view t) {
  auto runs = patterns().digits.find_all(t);
  for (auto [begin, end] : runs)
    if (std::size_t n = text::char_count(t.substr(begin, end - begin)); n >= 13 && n <= 19) return true;
  int count = 0;
  std::size_t previous_end = std::string_view::npos;
  for (auto [begin, end] : runs) {
    std::size_t n = text::char_count(t.substr(begin, end - begin));
    if (n == 4) {
      bool joined = previous_end != std::string_view::npos && begin == previous_end + 1 &&
                    (t[previous_end] == ' ' || t[previous_end] == '-');
      count = joined ? count + 1 : 1;
    } else {
      count = 0;
    }
    if (count >= 3) return true;
    previous_end = end;
  }
  return false;
}

}  // namespace

bool is_excluded(std::string_view bundle_id, const AppSet& apps) {
  if (bundle_id.empty()) return false;
  return apps.contains(text::to_lower(bundle_id));
}

bool is_excluded(const std::optional<std::string>& bundle_id, const AppSet& apps) {
  return bundle_id && is_excluded(std::string_view(*bundle_id), apps);
}

bool marks_concealed(std::string_view target, std::string_view content) {
  if (target == "org.nspasteboard.ConcealedType" || target == "com.agilebits.onepassword") return true;
  return target == "x-kde-passwordManagerHint" && text::trim(content) == "secret";
}

bool looks_like_a_generated_password(std::string_view input) {
  std::string_view t = text::trim(input);
  std::size_t n = text::char_count(t);
  if (n < 12 || n > 64) return false;
  const auto& p = patterns();
  if (!p.password_shape.matches(t) || p.uuid_shape.matches(t)) return false;
  return has_ascii_digit(t) || has_ascii_upper(t);
}

bool looks_like_a_secret(std::string_view input) {
  if (looks_like_a_generated_password(input)) return true;
  std::string_view t = input.size() > 4096 ? input.substr(0, text::prefix_bytes(input, 4096)) : input;
  const auto& p = patterns();
  for (const auto& pattern : p.credentials)
    if (pattern.matches(t)) return true;
  if (hyphenated_token(t)) return true;
  if (p.payment.matches(t)) return true;
  if (card_like_digits(t)) return true;
  return p.national.matches(t);
}

}  // namespace quorbit::clipboard::capture_policy
