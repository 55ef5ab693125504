// Character-level helpers of voice-command recognition; see text.h.
//
// ASCII is classified inline because transcripts are almost entirely ASCII; any other
// character is classified by one pattern over Unicode properties, compiled once, so the
// tables of the Unicode version PCRE2 was built with decide.
#include "core/voice_commands/text.h"

#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::voice_commands {
namespace {

// decode_at returns this code for a malformed byte with size 1. A real U+FFFD in the text gives
// the same code with size 3, so only the size tells them apart.
constexpr char32_t replacement = 0xFFFD;

// Letters and digits beyond ASCII, by Unicode property; compiled once.
const regex::Regex& alphanumeric_pattern() {
  // \A ties the match to the start of the string, and is_alphanumeric passes one encoded character
  // at a time. The function-local static is initialised once, even when several threads arrive
  // together.
  static const regex::Regex pattern = regex::static_pattern(R"(\A[\p{Alphabetic}\p{N}])");
  return pattern;
}

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// The lead byte gives the sequence length and its top bits; each continuation byte adds six more.
// For E2 80 99 the code goes 0x2, 0x80, 0x2019, with size 3. Each failure consumes exactly one
// byte, so the scanning loops always advance.
DecodedChar decode_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, code = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, code = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, code = b0 & 0x07, minimum = 0x10000;
  } else {
    // Reached by a stray continuation byte (0x80 to 0xBF) and by bytes from 0xF8 up, none of which
    // can start a sequence.
    return {replacement, 1};
  }
  // i + need is the index of the last byte wanted, so it has to lie inside the text before the
  // loop reads it.
  if (i + need >= text.size()) return {replacement, 1};  // truncated sequence
  for (std::size_t k = 1; k <= need; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {replacement, 1};
    code = (code << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and codes above
  // 0x10FFFF are not characters either.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {replacement, 1};
  return {code, need + 1};
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Apostrophes and quotation marks are left out on purpose of the callers: trimming keeps a leading
// quote visible to leading_rejection and tail_rejection in wording.cpp.
bool punctuation_boundary(char32_t c) {
  switch (c) {
    case ',':
    case '.':
    case '!':
    case '?':
    case ':':
    case ';':
    case '-':
    case 0x2014:  // em dash
    case 0x2013:  // en dash
    case 0x2026:  // ellipsis
      return true;
    default:
      return false;
  }
}

bool boundary(char32_t c) { return is_white_space(c) || punctuation_boundary(c); }

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return ascii_alnum(c);
  // Answers without the pattern, so a malformed byte never counts as part of a word.
  if (c == replacement) return false;
  std::string encoded;
  text::append_utf8(encoded, c);
  return alphanumeric_pattern().is_match(encoded);
}

bool is_word_char(char32_t c) { return c == '_' || is_alphanumeric(c); }

std::size_t skip_boundary(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    auto ch = decode_at(text, i);
    if (!boundary(ch.code)) break;
    i += ch.size;
  }
  return i;
}

std::size_t skip_white_space(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size()) {
    auto ch = decode_at(text, i);
    if (!is_white_space(ch.code)) break;
    i += ch.size;
  }
  return i;
}

namespace {
// Scans forwards because decode_at can only read from the start of a character. keep is the offset
// just after the last character that stays: "ok, " gives 2 and returns "ok". Text made up only of
// dropped characters gives an empty view.
template <class Pred>
std::string_view trim_end_by(std::string_view text, Pred drop) {
  std::size_t keep = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto ch = decode_at(text, i);
    i += ch.size;
    if (!drop(ch.code)) keep = i;
  }
  return text.substr(0, keep);
}
}  // namespace

std::string_view trim_boundary_end(std::string_view text) { return trim_end_by(text, boundary); }

std::string_view trim_boundary(std::string_view text) { return trim_boundary_end(text.substr(skip_boundary(text, 0))); }

std::string_view trim_white_space_end(std::string_view text) { return trim_end_by(text, is_white_space); }

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(text.substr(skip_white_space(text, 0)));
}

// Bytes from 0x80 up are untouched, so the length and all byte offsets stay the same as in the
// input.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so different sizes settle the answer at once.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The words are views into text, so they are valid only as long as the caller's buffer.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    i = skip_white_space(text, i);
    // Trailing white space ends here; without this check it would add an empty last word.
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size()) {
      auto ch = decode_at(text, i);
      if (is_white_space(ch.code)) break;
      i += ch.size;
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace quorbit::core::voice_commands
