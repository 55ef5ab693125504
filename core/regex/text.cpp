// Unicode text helpers; see text.h.
#include "core/regex/text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quorbit::core::text {

namespace {

// One table row. Rows must be in ascending code_point order, because find_mapping searches by
// halving; mapped is zero-terminated and may hold several characters.
struct CaseMapping {
  std::uint32_t code_point;
  const char* mapped;  // UTF-8
};

#include "core/regex/case_tables.inc"

// Gives nullptr when the table has no row for c, which callers read as "this character does not
// change".
template <std::size_t N>
const char* find_mapping(const CaseMapping (&table)[N], char32_t c) {
  const auto* end = table + N;
  const auto* it = std::lower_bound(table, end, c, [](const CaseMapping& m, char32_t v) { return m.code_point < v; });
  if (it != end && it->code_point == c) return it->mapped;
  return nullptr;
}

// Maps ASCII letters by arithmetic and looks up other characters in the table, so lower must agree
// with the table passed: true with the lower-case one, false with the upper-case one.
template <std::size_t N>
std::string map_all(std::string_view text, const CaseMapping (&table)[N], bool lower) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (c < 0x80) {
      char ch = static_cast<char>(c);
      if (lower && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (!lower && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      out.push_back(ch);
      continue;
    }
    if (const char* mapped = find_mapping(table, c)) {
      out += mapped;
    } else {
      // Copies the source bytes rather than encoding c again. An invalid byte decodes to U+FFFD,
      // and encoding that would replace the byte instead of passing it through.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

// Needs i < s.size(), since the first byte is read unconditionally. The lead byte gives the length
// and top bits, and each continuation byte adds six more: E2 82 AC starts with 2, becomes 0x82,
// then 0x20AC, and i moves by 3.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      // A cut or broken sequence uses up just its lead byte, so the bytes after it are decoded
      // afresh: in C3 41 the C3 gives U+FFFD and the "A" survives.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return c;
}

// The inverse of next_code_point: the size of c selects one to four bytes, with six bits in each
// continuation byte. 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_lower(std::string_view text) { return map_all(text, kLowerMappings, true); }
std::string to_upper(std::string_view text) { return map_all(text, kUpperMappings, false); }

std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t i = 0;
  // Called just to move i past the first character. For "ßig" i becomes 2, so "ß" is mapped to
  // "SS" and "ig" is added untouched.
  next_code_point(text, i);
  return to_upper(text.substr(0, i)) + std::string(text.substr(i));
}

bool has_upper(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    // Outside ASCII, a row in the lower-case table is the test for upper or title case.
    if (c < 0x80 ? (c >= 'A' && c <= 'Z') : find_mapping(kLowerMappings, c) != nullptr) return true;
  }
  return false;
}

std::size_t length(std::string_view text) {
  std::size_t n = 0, i = 0;
  while (i < text.size()) {
    next_code_point(text, i);
    ++n;
  }
  return n;
}

bool is_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_chars(std::string_view text, std::u32string_view chars) {
  auto strip = [&](char32_t c) { return is_space(c) || chars.find(c) != std::u32string_view::npos; };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!strip(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Walks back from the end, stepping over continuation bytes to a character's lead byte before
  // decoding it. The start > begin guard keeps this out of the part already trimmed; if everything
  // was stripped, begin equals end and the result is empty.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!strip(next_code_point(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim(std::string_view text) { return trim_chars(text, U""); }

std::string collapse_spaces(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool pending = false;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (is_space(c)) {
      // A run of spaces is only noted here and written when another character follows. Leading
      // runs are dropped because out is still empty, trailing ones because nothing follows: "  a
      // \t b " gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace quorbit::core::text
