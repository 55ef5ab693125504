// Small UTF-8 text rules the settings share: Unicode white space, control characters
// and lower-casing of identifiers and phrases.
#pragma once

#include <string>
#include <string_view>

namespace quorbit::core::settings::text {

// Unicode White_Space (the ASCII spaces, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
[[nodiscard]] bool is_space(char32_t c);
// Removes Unicode white space at both ends. Invalid UTF-8 is never removed.
[[nodiscard]] std::string_view trim(std::string_view s);
// True when any code point is U+0000..U+001F or U+007F..U+009F.
[[nodiscard]] bool has_control(std::string_view s);
// Unicode lower case, one code point at a time; invalid bytes are kept as they are.
[[nodiscard]] std::string to_lower(std::string_view s);
// Well-formed UTF-8 throughout.
[[nodiscard]] bool is_utf8(std::string_view s);
// Number of Unicode scalar values (invalid bytes count one each).
[[nodiscard]] std::size_t char_count(std::string_view s);
// Every run of white space becomes one space, and the ends are trimmed.
[[nodiscard]] std::string collapse_spaces(std::string_view s);

}  // namespace quorbit::core::settings::text
