// Unicode text helpers for the spoken-request parsers: full case mapping (a character may
// map to several, as İ → i̇ or ß → SS; no context rules such as final sigma) from a
// compact table generated from the Unicode database (gen_case_tables.py, Unicode 14, the
// version our PCRE2 uses), and UTF-8 walking. Invalid UTF-8 bytes are passed through as
// they are. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbit::core::text {

// Lower-cases every character by its full Unicode lower-case mapping.
std::string to_lower(std::string_view text);
// The full upper-case mapping of every character.
std::string to_upper(std::string_view text);
// The first character of text upper-cased by its full mapping, the rest unchanged.
std::string upper_first(std::string_view text);
// True when some character has a different lower-case mapping (is upper or title case).
bool has_upper(std::string_view text);

// Decodes the code point at byte offset i and advances i; invalid bytes give U+FFFD and advance one byte.
char32_t next_code_point(std::string_view text, std::size_t& i);
// Number of Unicode scalar values.
std::size_t length(std::string_view text);
// ASCII-only trimming of white space and Unicode white space (as PCRE2's \s with UCP).
bool is_space(char32_t c);
std::string_view trim(std::string_view text);
// Trims white space and the given characters from both ends.
std::string_view trim_chars(std::string_view text, std::u32string_view chars);
// Splits at Unicode white space, dropping empty pieces.
std::string collapse_spaces(std::string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace quorbit::core::text
