// Unicode text helpers for dictation and speech text: UTF-8 stepping, the character
// classes the text rules use (alphabetic, numeric, white space, letter case) and full
// case mapping. Character classes follow the Unicode character database through ICU,
// so "alphanumeric" means the Alphabetic property or a numeric general category, and
// "white space" means the White_Space property. Texts are valid UTF-8; a malformed
// byte is read as U+FFFD and stepped over one byte at a time.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorbit::core::dictation::unicode {

// One decoded character: its code point and its length in bytes.
struct Char {
  char32_t code = 0;
  std::size_t size = 0;  // bytes, at least 1 unless at the end of the text
};

// The character that starts at byte index i (i < text.size()).
Char char_at(std::string_view text, std::size_t i);
// The byte index where the character that ends just before byte index i begins (i > 0).
std::size_t previous_boundary(std::string_view text, std::size_t i);
// True when i is 0, text.size() or the first byte of a character.
bool is_boundary(std::string_view text, std::size_t i);

bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // general categories Nd, Nl and No
bool is_alphanumeric(char32_t c);
bool is_whitespace(char32_t c);
bool is_lowercase(char32_t c);  // the Lowercase property
bool is_uppercase(char32_t c);  // the Uppercase property

// The number of Unicode scalar values.
std::size_t char_count(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full case mappings (one character may become several: "ß" upper-cases to "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

void append(std::string& out, char32_t c);

// The byte range [start, end) of the first word at or after byte index from: a
// maximal run of alphanumeric characters, in which an ASCII apostrophe or U+2019
// between two alphanumerics belongs to the word. nullopt when no word follows.
std::optional<std::pair<std::size_t, std::size_t>> next_word(std::string_view text, std::size_t from);

// Counts the non-overlapping occurrences of needle (not empty) from the left.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

}  // namespace quorbit::core::dictation::unicode
