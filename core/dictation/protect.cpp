// Protected spans and their restoration; the placeholder form is described in protect.h.
#include "core/dictation/protect.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>

#include "core/dictation/regex.h"
#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

// One kind of private value. The name becomes part of the placeholder the model sees, and the
// flags go to Regex::compile unchanged.
struct Kind {
  std::string_view name;
  std::string_view pattern;
  std::uint32_t flags;
};

// In priority order: when two spans start together and are equally long, the earlier
// kind wins. The vendor prefixes are those of the common hosted AI, code-hosting and
// team-chat tokens; a JSON Web Token's first segment encodes `{"`.
constexpr std::array<Kind, 5> kKinds{{
    {"PRIVATE_KEY", R"(-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----.*?-----END [A-Z0-9 ]*PRIVATE KEY-----)", Regex::dotall},
    {"API_CREDENTIAL",
     R"((?:bearer\s+)?(?:sk-[A-Za-z0-9_-]{16,}|gh[pous]_[A-Za-z0-9_]{16,}|xox[abprs]-[A-Za-z0-9-]{10,}|eyJ[A-Za-z0-9_-]{7,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}))",
     Regex::caseless},
    {"EMAIL",
     R"((?i)[A-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Z0-9](?:[A-Z0-9-]{0,61}[A-Z0-9])?(?:\.[A-Z0-9](?:[A-Z0-9-]{0,61}[A-Z0-9])?)+)",
     Regex::none},
    {"HOME_PATH", R"((?:/Users|/home)/[A-Za-z0-9._-]+(?:/[^\s"'<>]*)?)", Regex::none},
    {"PAYMENT_CARD", R"((?:\d[ -]?){13,19})", Regex::none},
}};
// Kept out of kKinds because it has no pattern: these spans come from the caller's ranges.
constexpr std::string_view kReplacementKind = "REPLACEMENT";

// Compiled once, on the first call; initialisation of a function-local static is thread-safe. A
// pattern that does not compile keeps its slot as nullopt, so index k here still belongs to
// kKinds[k].
const std::vector<std::optional<Regex>>& kind_patterns() {
  static const std::vector<std::optional<Regex>> patterns = [] {
    std::vector<std::optional<Regex>> out;
    for (const auto& kind : kKinds) out.push_back(Regex::compile(kind.pattern, kind.flags));
    return out;
  }();
  return patterns;
}

// A candidate for replacement, as the half-open byte range [start, end) of the input text.
// Candidates may overlap until the loop in protect_text_keeping picks among them.
struct Span {
  std::string_view kind;
  std::size_t start;
  std::size_t end;
};

// Ranges are half-open, so neighbours that only touch do not overlap: for [0, 4) and [4, 8) the
// test 4 < 4 fails.
bool overlaps(std::size_t a_start, std::size_t a_end, std::size_t b_start, std::size_t b_end) {
  return a_start < b_end && b_start < a_end;
}

// Dropping the four hyphens of the 36-character nonce leaves 32 hex digits, and a to f become
// upper case. restore searches for this exact text, so its spelling must stay the same as in the
// placeholders.
std::string placeholder_prefix(std::string_view nonce) {
  assert(nonce.size() == 36);
  std::string hex;
  for (char c : nonce) {
    if (c == '-') continue;
    hex += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return "\u27E6" + std::string(kPrivacyTag) + "_" + hex + "_";
}

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2018' || c == U'\u2019'; }

// The four ranges are blocks of combining marks. With them a decomposed letter, such as "e"
// followed by U+0301, stays inside its word instead of ending it.
bool is_plain_word_char(char32_t c) {
  return unicode::is_alphanumeric(c) || c == U'_' || (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF);
}

}  // namespace

ProtectedText protect_text(std::string_view text, std::string_view nonce) {
  return protect_text_keeping(text, nonce, {});
}

ProtectedText protect_text_keeping(std::string_view text, std::string_view nonce, const std::vector<KeptRange>& kept) {
  // Only ranges that cut the text at character boundaries count. An invalid range
  // must not shield a private value from protection either.
  std::vector<KeptRange> valid;
  for (const auto& [start, end] : kept) {
    if (start < end && end <= text.size() && unicode::is_boundary(text, start) && unicode::is_boundary(text, end))
      valid.emplace_back(start, end);
  }
  std::vector<Span> spans;
  const auto& patterns = kind_patterns();
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    if (!patterns[k]) continue;
    for (const auto& m : patterns[k]->find_all(text)) {
      bool hits_kept =
          std::ranges::any_of(valid, [&](const KeptRange& r) { return overlaps(m.start, m.end, r.first, r.second); });
      if (!hits_kept) spans.push_back({kKinds[k].name, m.start, m.end});
    }
  }
  for (const auto& [start, end] : valid) spans.push_back({kReplacementKind, start, end});
  // At the same start the longer span comes first, so it wins over a shorter one inside it. Full
  // ties keep the order of insertion, which is the order of kKinds; a plain sort would lose that
  // priority.
  std::ranges::stable_sort(spans, [](const Span& a, const Span& b) {
    if (a.start != b.start) return a.start < b.start;
    return (a.end - a.start) > (b.end - b.start);
  });

  ProtectedText out;
  out.prefix = placeholder_prefix(nonce);
  std::size_t position = 0;
  std::size_t ordinal = 0;
  for (const auto& span : spans) {
    // Skips a span that begins inside one already replaced. After [0, 20) is taken, position is
    // 20: [5, 12) is dropped, while [20, 25) is kept. A dropped span uses up no ordinal.
    if (span.start < position) continue;
    out.text.append(text.substr(position, span.start - position));
    ++ordinal;
    // The first e-mail address found becomes the prefix followed by "EMAIL_1" and the closing
    // bracket. Underscores are then appended until the input does not contain the result, which
    // restore relies on when it puts values back one after another.
    std::string placeholder = out.prefix + std::string(span.kind) + "_" + std::to_string(ordinal) + "\u27E7";
    while (text.find(placeholder) != std::string_view::npos) placeholder += '_';
    out.text += placeholder;
    out.placeholders.push_back({placeholder, std::string(text.substr(span.start, span.end - span.start))});
    position = span.end;
  }
  out.text.append(text.substr(position));
  return out;
}

std::expected<std::string, std::string> ProtectedText::restore(std::string_view answer, bool allow_drop) const {
  auto refuse = std::unexpected(std::string(kChangedProtectedValue));
  std::size_t total = 0;
  std::vector<std::size_t> counts;
  for (const auto& p : placeholders) {
    counts.push_back(unicode::count_occurrences(answer, p.text));
    total += counts.back();
  }
  // Every placeholder begins with the prefix, so both counts agree only if each prefix in the
  // answer belongs to an intact placeholder. With one intact and one whose ordinal was altered,
  // the prefix occurs twice but total is 1, and the answer is refused even with allow_drop.
  if (unicode::count_occurrences(answer, prefix) != total) return refuse;
  for (std::size_t count : counts) {
    // A repeated placeholder is refused in both modes; allow_drop excuses only a missing one.
    if (count > 1 || (count == 0 && !allow_drop)) return refuse;
  }
  std::string restored(answer);
  // One pass per placeholder over the result so far. Values put back earlier cannot be mistaken
  // for later placeholders, because each value is a piece of the input and no placeholder occurs
  // in the input.
  for (const auto& p : placeholders) {
    std::string next;
    std::size_t last = 0;
    for (std::size_t pos = restored.find(p.text); pos != std::string::npos; pos = restored.find(p.text, last)) {
      next.append(restored, last, pos - last);
      next += p.value;
      last = pos + p.text.size();
    }
    next.append(restored, last);
    restored = std::move(next);
  }
  return restored;
}

// The apostrophe in "don't" counts because letters stand on both sides, while the one ending
// "dogs'" does not. An index at or past the end gives false.
bool is_word_constituent_at(std::string_view text, std::size_t index) {
  if (index >= text.size()) return false;
  auto c = unicode::char_at(text, index);
  if (!is_apostrophe(c.code)) return is_plain_word_char(c.code);
  if (index == 0 || index + c.size >= text.size()) return false;
  auto before = unicode::char_at(text, unicode::previous_boundary(text, index));
  auto after = unicode::char_at(text, index + c.size);
  return is_plain_word_char(before.code) && is_plain_word_char(after.code);
}

}  // namespace quorbit::core::dictation
