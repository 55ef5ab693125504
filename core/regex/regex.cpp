// PCRE2 wrapper; see regex.h.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex/regex.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <pcre2.h>

namespace quorbit::core::regex {

namespace {

// Generous for spoken sentences and recognised screen lines, small enough to stop
// catastrophic backtracking quickly.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// Built on the first call, which the language makes thread-safe for a local static, and only read
// afterwards, so concurrent matches can share it. It lives until the program ends.
pcre2_match_context* match_context() {
  static pcre2_match_context* context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_depth_limit(c, 10'000);
    return c;
  }();
  return context;
}

}  // namespace

// Owns the compiled pattern. Copies of a Regex share one Code, and the pattern is freed with the
// last of them. A Match keeps just the raw pointer, so looking up a group by name needs a Regex
// copy that is still alive.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

std::expected<Regex, std::string> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    return std::unexpected(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                           std::to_string(offset));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Regex(std::move(holder));
}

std::optional<Match> Regex::find(std::string_view subject, std::size_t from) const {
  return find_from(subject, from, false);
}

std::optional<Match> Regex::find_from(std::string_view subject, std::size_t from, bool utf_checked) const {
  if (from > subject.size()) return std::nullopt;
  // Sized from the pattern, so there is room for every capture group and a successful match
  // returns a positive code, never 0 for too small a vector.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                             utf_checked ? PCRE2_NO_UTF_CHECK : 0, data, match_context());
  if (rc <= 0) {
    // No match, or the match limit was hit: either way the rule does not apply.
    pcre2_match_data_free(data);
    // Invalid UTF-8 in a checked subject also ends here, as a negative code, so callers see it as
    // no match.
    return std::nullopt;
  }
  std::uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  std::vector<std::optional<Span>> groups(count + 1);
  // On success rc is the highest group that took part plus one, and entries past it stay nullopt.
  // With (a)|(b), matching "a" gives rc 2 and leaves group 2 unset; matching "b" gives rc 3, and
  // group 1 is reported as PCRE2_UNSET.
  for (std::uint32_t g = 0; g <= count && g < static_cast<std::uint32_t>(rc); ++g) {
    if (ovector[2 * g] != PCRE2_UNSET) groups[g] = Span{ovector[2 * g], ovector[2 * g + 1]};
  }
  pcre2_match_data_free(data);
  return Match(subject, std::move(groups), code_->code);
}

std::optional<Span> Match::group(std::size_t index) const {
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

std::optional<Span> Match::group(std::string_view name) const {
  // PCRE2 expects a zero-terminated name, which a string_view does not promise, hence the copy.
  const std::string key(name);
  const int number = pcre2_substring_number_from_name(static_cast<const pcre2_code*>(code_),
                                                      reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (number < 0) return std::nullopt;
  return group(static_cast<std::size_t>(number));
}

// The result is a view into the subject, so the subject's storage must outlive it. A group that
// matched nothing gives an empty view; one that took no part gives nullopt.
std::optional<std::string_view> Match::text(std::size_t index) const {
  auto g = group(index);
  if (!g) return std::nullopt;
  return subject_.substr(g->start, g->end - g->start);
}

std::optional<std::string_view> Match::text(std::string_view name) const {
  auto g = group(name);
  if (!g) return std::nullopt;
  return subject_.substr(g->start, g->end - g->start);
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  std::size_t from = 0;
  // The bound includes the end of the subject so that an empty match there is found. For a* on
  // "ba" the spans are 0..0, 1..2 and 2..2.
  while (from <= subject.size()) {
    // PCRE2 checks the UTF-8 of the subject from the start offset to its end on every
    // call, which made a scan over many matches quadratic. The first call checks it all;
    // the later ones start on character boundaries of that same subject.
    auto m = find_from(subject, from, !out.empty());
    if (!m) break;
    const Span s = m->span();
    out.push_back(*m);
    if (s.end == s.start) {
      // Step over one whole character after an empty match.
      if (s.end >= subject.size()) break;
      // Skips UTF-8 continuation bytes (10xxxxxx): after an empty match before a two-byte "é" at
      // 0, from goes to 1 and then 2. Stopping inside the character would break the rule that
      // unchecked calls start on a character boundary.
      from = s.end + 1;
      while (from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80) ++from;
    } else {
      from = s.end;
    }
  }
  return out;
}

// Reads the template once, left to right. Inserted group text is not scanned again, so a "$"
// captured from the subject stays literal. A group that is unknown or took no part inserts
// nothing.
std::string Regex::expand(const Match& m, std::string_view t) const {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '$' || i + 1 >= t.size()) {
      out.push_back(t[i]);
      continue;
    }
    if (t[i + 1] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (t[next] == '{') {
      const auto close = t.find('}', next);
      if (close == std::string_view::npos) {
        // Without a closing brace the dollar is kept and the rest is copied as plain text, so
        // "${a" comes out unchanged.
        out.push_back('$');
        continue;
      }
      name = t.substr(next + 1, close - next - 1);
      next = close + 1;
    } else {
      // An unbraced name takes the longest run of letters and digits: "$1x" asks for a group named
      // "1x", while "${1}x" is group 1 followed by x.
      std::size_t k = next;
      while (k < t.size() && std::isalnum(static_cast<unsigned char>(t[k]))) ++k;
      name = t.substr(next, k - next);
      next = k;
    }
    if (name.empty()) {
      // A dollar with no name after it stays literal; "${}" also comes out as written, since the
      // loop goes on from the brace.
      out.push_back('$');
      continue;
    }
    std::optional<std::string_view> value;
    if (name.find_first_not_of("0123456789") == std::string_view::npos) {
      value = m.text(static_cast<std::size_t>(std::stoul(std::string(name))));
    } else {
      value = m.text(name);
    }
    if (value) out.append(*value);
    // The loop's own ++i then lands on the first character after the reference.
    i = next - 1;
  }
  return out;
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  auto m = find(subject);
  if (!m) return std::string(subject);
  const Span s = m->span();
  return std::string(subject.substr(0, s.start)) + expand(*m, replacement) + std::string(subject.substr(s.end));
}

// Matches are found in the original subject before anything is replaced, so replacement text is
// never matched again. For "Login , please ." and \s+([,.;:!?]) with "${1}", the spans 5..7 and
// 14..16 become "," and ".", with " please" copied between them.
std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    const Span s = m.span();
    out.append(subject.substr(last, s.start - last));
    out += expand(m, replacement);
    last = s.end;
  }
  out.append(subject.substr(last));
  return out;
}

// With n matches there are n + 1 pieces, so a subject without a match comes back whole, and an
// empty one as a single empty piece. The pieces are views into the subject, which must outlive
// them.
std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    const Span s = m.span();
    out.push_back(subject.substr(last, s.start - last));
    last = s.end;
  }
  out.push_back(subject.substr(last));
  return out;
}

Regex static_pattern(std::string_view pattern) {
  auto compiled = Regex::compile(pattern);
  if (!compiled) {
    std::fprintf(stderr, "static pattern: %s\n", compiled.error().c_str());
    std::abort();
  }
  return *std::move(compiled);
}

std::string escape(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    // A backslash before punctuation makes it literal, but before a letter or digit it could
    // create a class such as \d, so those are left alone. "a.b(1)" becomes "a\.b\(1\)".
    if (std::string_view("\\^$.|?*+()[]{}-#/ ").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace quorbit::core::regex
