// Character-level helpers of voice-command recognition: UTF-8 decoding by byte offset,
// the Unicode classes the word rules rely on (white space, letters and digits), and the
// boundary characters that separate spoken words and clauses.
//
// All functions are pure and thread-safe. Offsets are byte offsets into UTF-8 text and
// always land on character boundaries; a byte that does not start a valid sequence is
// read as one character of its own, so no offset ever falls inside a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::voice_commands {

struct DecodedChar {
  char32_t code;     // the code point (U+FFFD for an invalid byte)
  std::size_t size;  // bytes it occupies, 1 to 4
};

// The character starting at byte offset i (i < text.size()).
[[nodiscard]] DecodedChar decode_at(std::string_view text, std::size_t i);

// Unicode White_Space.
[[nodiscard]] bool is_white_space(char32_t c);
// White space or one of , . ! ? : ; — – - …
[[nodiscard]] bool boundary(char32_t c);
// A boundary character that is not white space.
[[nodiscard]] bool punctuation_boundary(char32_t c);
// Unicode Alphabetic or Numeric (what ends a word).
[[nodiscard]] bool is_alphanumeric(char32_t c);
// is_alphanumeric or "_".
[[nodiscard]] bool is_word_char(char32_t c);

// The offset of the first non-boundary character at or after start (text.size() when none).
[[nodiscard]] std::size_t skip_boundary(std::string_view text, std::size_t start);
// The offset of the first non-white-space character at or after start.
[[nodiscard]] std::size_t skip_white_space(std::string_view text, std::size_t start);
// The text without boundary characters at either end.
[[nodiscard]] std::string_view trim_boundary(std::string_view text);
// The text without trailing boundary characters.
[[nodiscard]] std::string_view trim_boundary_end(std::string_view text);
// The text without white space at either end / at its end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_white_space_end(std::string_view text);

[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);
// Splits at runs of white space; no empty words.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quorbit::core::voice_commands
