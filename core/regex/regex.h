// Regular expressions over UTF-8 text: a thin wrapper of PCRE2 compiled with UTF and UCP
// (Unicode \b, \w, \d, \s and case folding), JIT-compiled when the platform allows, and
// matched with a match limit so a hostile input cannot run away.
//
// Fixed patterns are built once through static_pattern(), which ends the program with
// "static pattern" when a pattern does not compile (a programming error). A compiled
// Regex is immutable and may be shared by any number of threads; every match allocates
// its own match data.
//
// "$" matches only at the very end of the subject (never before a final newline).
//
// Offsets are byte offsets into the UTF-8 subject. Replacement templates understand
// "$1", "${1}" and "${name}" and "$$" for a dollar sign.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::regex {

struct Span {
  std::size_t start = 0;  // byte offset
  std::size_t end = 0;    // exclusive
  friend bool operator==(const Span&, const Span&) = default;
};

// One match: group 0 is the whole match; groups that did not take part are nullopt.
class Match {
 public:
  Match(std::string_view subject, std::vector<std::optional<Span>> groups, const void* code)
      : subject_(subject), groups_(std::move(groups)), code_(code) {}
  Span span() const { return *groups_[0]; }
  std::optional<Span> group(std::size_t index) const;
  std::optional<Span> group(std::string_view name) const;
  std::optional<std::string_view> text(std::size_t index) const;
  std::optional<std::string_view> text(std::string_view name) const;
  std::size_t group_count() const { return groups_.size(); }

 private:
  std::string_view subject_;
  std::vector<std::optional<Span>> groups_;
  const void* code_;  // the pattern, for named groups
};

class Regex {
 public:
  // Compiles pattern; the error is PCRE2's message with the offset.
  static std::expected<Regex, std::string> compile(std::string_view pattern);

  // The leftmost match at or after byte offset `from`.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }
  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view subject) const;
  std::string replace_first(std::string_view subject, std::string_view replacement_template) const;
  std::string replace_all(std::string_view subject, std::string_view replacement_template) const;
  // The pieces between matches (an empty piece before a leading or after a trailing match).
  std::vector<std::string_view> split(std::string_view subject) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  // find() for a subject already known to be valid UTF-8 when utf_checked is set.
  std::optional<Match> find_from(std::string_view subject, std::size_t from, bool utf_checked) const;
  std::string expand(const Match& m, std::string_view replacement_template) const;
  std::shared_ptr<const Code> code_;
};

// Compiles a fixed pattern; aborts with "static pattern" when it does not compile.
Regex static_pattern(std::string_view pattern);
// The text with every character that has a meaning in patterns escaped.
std::string escape(std::string_view literal);

}  // namespace quorbit::core::regex
