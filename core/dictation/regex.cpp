// The PCRE2 wrapper for dictation text; see regex.h.
#include "core/dictation/regex.h"

#include "core/dictation/unicode.h"

// Must come before pcre2.h: it makes the generic pcre2_ names stand for the 8-bit library, which
// fits UTF-8 bytes in std::string_view.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>

namespace quorbit::core::dictation {
namespace {

// Enough for any dictation-sized text; a match that needs more backtracking than
// this gives up instead of stalling the take.
constexpr std::uint32_t kMatchLimit = 1'000'000;

// Owns the match context and JIT stack used for matching. Copying is deleted because two owners
// would free the same pointers twice.
struct MatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  MatchContext() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    // Starts at 32 KiB and may grow to 1 MiB. If the allocation fails, nothing is assigned and JIT
    // code falls back to its small default on the machine stack.
    stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~MatchContext() {
    pcre2_match_context_free(context);
    if (stack) pcre2_jit_stack_free(stack);
  }
  MatchContext(const MatchContext&) = delete;
  MatchContext& operator=(const MatchContext&) = delete;
};

// One context per thread, shared by the patterns matched on it. A JIT stack must not serve two
// matches at once, so a single global context would break concurrent use.
pcre2_match_context* match_context() {
  thread_local MatchContext context;
  return context.context;
}

}  // namespace

// Lives in the shared_ptr made by compile, so the compiled pattern is freed once, when its last
// holder goes.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

// PCRE2_UCP makes \d, \s and \w follow Unicode properties, so \d also matches digits outside
// ASCII. Match offsets are still bytes. A pattern that fails to compile gives nullopt, without the
// error code or its position.
std::optional<Regex> Regex::compile(std::string_view pattern, std::uint32_t flags) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & caseless) options |= PCRE2_CASELESS;
  if (flags & dotall) options |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
  if (!code) return std::nullopt;
  // JIT is an optimisation only: without it the interpreter gives the same matches.
  if (!(flags & interpreted)) (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  auto holder = std::make_shared<Code>();
  holder->code = code;
  return Regex(std::move(holder));
}

// utf_checked skips PCRE2's own validation. Pass true only if this subject has already been
// checked and from is a character boundary; anything else is undefined behaviour in PCRE2.
std::optional<Regex::Match> Regex::match(std::string_view subject, std::size_t from, bool utf_checked) const {
  auto* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!data) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       utf_checked ? PCRE2_NO_UTF_CHECK : 0, data, match_context());
  std::optional<Match> result;
  // Errors are negative as well, so invalid UTF-8 or an exhausted match limit looks the same to
  // the caller as no match.
  if (rc > 0) {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    std::uint32_t pairs = pcre2_get_ovector_count(data);
    Match m;
    m.start = ovector[0];
    m.end = ovector[1];
    for (std::uint32_t g = 1; g < pairs; ++g) {
      // rc is one more than the highest group that took part. For (a)|(b)|(c) on "b" rc is 3:
      // group 1 is unset, group 2 holds the match, and group 3 lies beyond rc. Groups without a
      // match are stored as nullopt, so group n is at groups[n - 1].
      if (static_cast<int>(g) < rc && ovector[2 * g] != PCRE2_UNSET)
        m.groups.emplace_back(std::pair{ovector[2 * g], ovector[2 * g + 1]});
      else
        m.groups.emplace_back(std::nullopt);
    }
    result = std::move(m);
  }
  pcre2_match_data_free(data);
  return result;
}

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from) const {
  // An offset equal to the size is allowed, since a pattern may match the empty string at the end.
  if (from > subject.size()) return std::nullopt;
  return match(subject, from, false);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  // Check the UTF-8 once; later searches start on character boundaries of a valid text.
  auto first = match(subject, 0, false);
  if (!first) return out;
  out.push_back(*first);
  std::size_t from = first->end;
  // An empty match would be found again at the same place forever, so the search moves on by one
  // whole character. For x* on "é", two bytes long, matches are reported at 0 and 2; stepping by a
  // single byte would break the boundary rule of utf_checked.
  if (first->end == first->start) {
    if (from >= subject.size()) return out;
    from += unicode::char_at(subject, from).size;
  }
  while (from <= subject.size()) {
    auto m = match(subject, from, true);
    if (!m) break;
    out.push_back(*m);
    from = m->end;
    if (m->end == m->start) {
      if (from >= subject.size()) break;
      from += unicode::char_at(subject, from).size;
    }
  }
  return out;
}

// Text between matches is copied unchanged, and "${n}" in the template inserts group n, with
// "${0}" for the whole match. With groups "ab" and "cd", "${2}-${1}" gives "cd-ab". A group that
// is unset or does not exist inserts nothing, and other text such as "$1" or "${x}" is copied
// literally.
std::string Regex::replace_all(std::string_view subject, std::string_view replacement_template) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    out.append(subject.substr(last, m.start - last));
    for (std::size_t i = 0; i < replacement_template.size(); ++i) {
      if (replacement_template[i] == '$' && i + 1 < replacement_template.size() && replacement_template[i + 1] == '{') {
        auto close = replacement_template.find('}', i + 2);
        if (close != std::string_view::npos) {
          auto digits = replacement_template.substr(i + 2, close - i - 2);
          if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            std::size_t group = std::stoul(std::string(digits));
            if (group == 0) {
              out.append(subject.substr(m.start, m.end - m.start));
            } else if (group <= m.groups.size() && m.groups[group - 1]) {
              auto [s, e] = *m.groups[group - 1];
              out.append(subject.substr(s, e - s));
            }
            // Leaves i on the closing brace; the loop's own increment then steps past it.
            i = close;
            continue;
          }
        }
      }
      out += replacement_template[i];
    }
    last = m.end;
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    // std::ispunct is undefined for negative values, which bytes of non-ASCII characters have
    // where char is signed.
    auto u = static_cast<unsigned char>(c);
    // A backslash before any ASCII punctuation is a literal in PCRE2; letters, digits,
    // spaces and non-ASCII characters stand for themselves.
    if (u < 0x80 && std::ispunct(u)) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace quorbit::core::dictation
