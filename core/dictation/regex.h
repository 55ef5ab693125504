// A small PCRE2 wrapper for the dictation text rules: patterns are compiled with
// Unicode semantics (PCRE2_UTF | PCRE2_UCP, so \s, \d, \b and (?i) are Unicode-aware),
// JIT-compiled when the platform allows, and matched under a match limit so that a
// pathological text cannot stall a dictation. Alternation is leftmost-first.
//
// A Regex is immutable after compile() and may be shared between threads; every match
// call uses its own match data. Subjects must be valid UTF-8; a subject that is not, or
// a match that runs into the limit, is treated as "no match".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::dictation {

class Regex {
 public:
  enum Flags : std::uint32_t {
    none = 0,
    caseless = 1,  // (?i)
    dotall = 2,    // (?s)
    // Skip JIT compilation: it costs more than it saves for a pattern matched only a
    // few times on short texts.
    interpreted = 4,
  };

  // A byte range [start, end) of the subject; groups that did not take part are empty
  // optionals.
  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;  // group 1 at index 0
  };

  // nullopt when the pattern does not compile.
  static std::optional<Regex> compile(std::string_view pattern, std::uint32_t flags = none);

  // The leftmost match at or after byte offset from (a character boundary); the text
  // before from still counts as context for \b.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  // All leftmost, non-overlapping matches; after an empty match the search moves on by
  // one character.
  std::vector<Match> find_all(std::string_view subject) const;
  // Every match replaced by the template, in which ${N} stands for group N (an absent
  // group gives nothing) and every other character is literal.
  std::string replace_all(std::string_view subject, std::string_view replacement_template) const;

  // The literal text as a pattern that matches exactly it.
  static std::string escape(std::string_view literal);

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::optional<Match> match(std::string_view subject, std::size_t from, bool utf_checked) const;

  std::shared_ptr<const Code> code_;
};

}  // namespace quorbit::core::dictation
