// Unicode text helpers shared by the clipboard modules: white space by the Unicode
// White_Space property, character counts in Unicode scalar values, Unicode lower case,
// and precompiled PCRE2 patterns with the pattern syntax the classifier and the capture
// policy are written in (UTF, Unicode classes, "$" only at the very end).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace quorbit::clipboard::text {

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);

// Decodes the code point starting at bytes[i] and advances i past it. A malformed
// sequence gives U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view bytes, std::size_t& i);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Number of code points.
std::size_t char_count(std::string_view s);
// Byte length of the first n code points (the whole text when it is shorter).
std::size_t prefix_bytes(std::string_view s, std::size_t n);

bool is_ascii(std::string_view s);
// Full Unicode lower case (locale-independent); ASCII text takes a fast path.
std::string to_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// A fixed pattern compiled once. Construction stops the program with `what` when the
// pattern does not compile: the patterns are ours, so that is a build fault.
// Thread-safe for matching once constructed.
class Regex {
 public:
  Regex(std::string_view pattern, const char* what);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool matches(std::string_view subject) const;
  // Every non-overlapping match from the left, as [begin, end) byte offsets.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view subject) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
};

}  // namespace quorbit::clipboard::text
