// The clipboard classifier (see classifier.h).
#include "clipboard/classifier/classifier.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clipboard/text/text.h"

namespace quorbit::clipboard::classifier {
namespace {

using text::Regex;

constexpr const char* kPatternFault = "built-in clipboard pattern";

struct Patterns {
  Regex email{R"((?i)^[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}$)", kPatternFault};
  Regex phone{R"(^\+?[0-9][0-9 ()./-]{6,20}[0-9]$)", kPatternFault};
  Regex numeric{R"(^-?[0-9]{1,3}([, ][0-9]{3})*(\.[0-9]+)?$|^-?[0-9]+(\.[0-9]+)?$)", kPatternFault};
  Regex code_end{R"([;{}]\s*$)", kPatternFault};
  Regex code_word{R"((?i)\b(func|function|def|class|struct|enum|import|return|const|let|var|public|private)\b)",
                  kPatternFault};
  Regex code_operator{R"(=>|->|::|\+\+|&&|\|\|)", kPatternFault};
  Regex code_markup{R"((?i)</[a-z]+>|<[a-z]+[^>]*/>)", kPatternFault};
  Regex indentation{R"(\n[ \t]{2,}\S)", kPatternFault};
};

const Patterns& patterns() {
  static const Patterns p;  // compiled once, on first use
  return p;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ---- URL host checks (the parts of the WHATWG URL parser that can fail for http(s)) --

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex_digit(s[i + 1]) && is_hex_digit(s[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (is_ascii_digit(c))
      digit = c - '0';
    else if (base == 16 && is_hex_digit(c))
      digit = (c | 0x20) - 'a' + 10;
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: too large either way
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

bool valid_domain(std::string_view host) {
  auto decoded = percent_decode(host);
  if (!decoded) return false;
  std::string ascii = *decoded;
  bool needs_idna = !text::is_ascii(ascii) || text::to_lower(ascii).find("xn--") != std::string::npos;
  if (needs_idna) {
    UErrorCode status = U_ZERO_ERROR;
    static UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    if (!idna) return false;
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string out(ascii.size() * 4 + 64, '\0');
    int32_t n = uidna_nameToASCII_UTF8(idna, ascii.data(), static_cast<int32_t>(ascii.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    // Hyphen placement and DNS lengths are not checked for URLs.
    constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                                  UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return false;
    ascii.assign(out.data(), static_cast<std::size_t>(n));
  } else {
    ascii = text::to_lower(ascii);
  }
  if (ascii.empty()) return false;
  for (unsigned char c : ascii)
    if (is_forbidden_domain_code_point(c)) return false;
  if (ends_in_a_number(ascii)) return valid_ipv4(ascii);
  return true;
}

bool valid_port(std::string_view port) {
  if (port.size() > 5 && port.find_first_not_of('0') != std::string_view::npos &&
      port.size() - port.find_first_not_of('0') > 5)
    return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return false;
    value = std::min<std::uint32_t>(value * 10 + (c - '0'), 1'000'000);
  }
  return value <= 65535;
}

// ---- numbers --------------------------------------------------------------------------

// A finite decimal floating-point number written as a whole (sign, digits, point, exponent).
std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) {
    // from_chars refuses "5." and ".5" forms that decimal readers accept; try once more.
    std::string padded(s);
    if (padded.back() == '.') padded += '0';
    if (padded.front() == '.' || padded.starts_with("-.")) padded.insert(padded.find('.'), "0");
    auto r = std::from_chars(padded.data(), padded.data() + padded.size(), value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != padded.data() + padded.size()) return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

void remove_all(std::string& s, std::string_view what) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what)) s.erase(at, what.size());
}

int channel(double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, 255.0)); }

std::string hex_color(int r, int g, int b) { return fmt::format("#{:02X}{:02X}{:02X}", r, g, b); }

std::optional<std::string> rgb_color(std::string_view text) {
  auto parts = functional_components(text, {"rgb", "rgba"});
  if (!parts || parts->size() < 3 || parts->size() > 4) return std::nullopt;
  std::array<int, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view part = (*parts)[i];
    bool percent = part.ends_with('%');
    auto n = read_number(percent ? part.substr(0, part.size() - 1) : part);
    if (!n) return std::nullopt;
    rgb[i] = channel(percent ? *n / 100.0 * 255.0 : *n);
  }
  return hex_color(rgb[0], rgb[1], rgb[2]);
}

std::optional<std::string> hsl_color(std::string_view text) {
  auto parts = functional_components(text, {"hsl", "hsla"});
  if (!parts || parts->size() < 3 || parts->size() > 4) return std::nullopt;
  std::string hue = (*parts)[0], sat = (*parts)[1], light = (*parts)[2];
  remove_all(hue, "deg");
  remove_all(sat, "%");
  remove_all(light, "%");
  auto h = read_number(hue);
  auto s = read_number(sat);
  auto l = read_number(light);
  if (!h || !s || !l) return std::nullopt;
  double sv = std::clamp(*s / 100.0, 0.0, 1.0);
  double lv = std::clamp(*l / 100.0, 0.0, 1.0);
  double hp = std::fmod(std::fmod(*h, 360.0) + 360.0, 360.0);
  double H = hp / 60.0;
  double C = sv * (1.0 - std::fabs(2.0 * lv - 1.0));
  double X = C * (1.0 - std::fabs(std::fmod(H, 2.0) - 1.0));
  double m = lv - C / 2.0;
  double r, g, b;
  if (H < 1)
    r = C, g = X, b = 0;
  else if (H < 2)
    r = X, g = C, b = 0;
  else if (H < 3)
    r = 0, g = C, b = X;
  else if (H < 4)
    r = 0, g = X, b = C;
  else if (H < 5)
    r = X, g = 0, b = C;
  else
    r = C, g = 0, b = X;
  return hex_color(channel((r + m) * 255.0), channel((g + m) * 255.0), channel((b + m) * 255.0));
}

bool is_json_payload(std::string_view trimmed) {
  if (trimmed.empty() || (trimmed[0] != '{' && trimmed[0] != '[')) return false;
  return nlohmann::json::accept(trimmed);
}

bool is_filesystem_path(std::string_view t) {
  if (t.find('\n') != std::string_view::npos || text::char_count(t) < 2) return false;
  if (!t.starts_with('/') && !t.starts_with("~/")) return false;
  return t.find('/', 1) != std::string_view::npos || t.find('.') != std::string_view::npos;
}

bool is_source_code(std::string_view trimmed) {
  std::string_view head = trimmed.substr(0, text::prefix_bytes(trimmed, 4000));
  const auto& p = patterns();
  int signals = p.code_end.matches(head) + p.code_word.matches(head) + p.code_operator.matches(head) +
                p.code_markup.matches(head);
  if (signals >= 2) return true;
  return signals == 1 && p.indentation.matches(head);
}

}  // namespace

Kind kind_for_text(std::string_view text) { return is_single_web_link(text) ? Kind::link : Kind::text; }

bool is_single_web_link(std::string_view input) {
  std::string_view t = text::trim(input);
  if (t.empty()) return false;
  for (std::size_t i = 0; i < t.size();)
    if (text::is_white_space(text::next_code_point(t, i))) return false;
  // Leading and trailing C0 controls are stripped by URL parsers before anything else.
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 0x20) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 0x20) t.remove_suffix(1);
  if (t.empty() || !is_ascii_alpha(t[0])) return false;
  std::size_t colon = 1;
  while (colon < t.size() && (is_ascii_alpha(t[colon]) || is_ascii_digit(t[colon]) || t[colon] == '+' ||
                              t[colon] == '-' || t[colon] == '.'))
    ++colon;
  if (colon >= t.size() || t[colon] != ':') return false;
  std::string scheme = text::to_lower(t.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = t.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string address(host.substr(1, close - 1));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    if (!after.empty()) port = after.substr(1);
    return valid_port(port);
  }
  if (auto c = host.find(':'); c != std::string_view::npos) {
    port = host.substr(c + 1);
    host = host.substr(0, c);
  }
  if (host.empty() || !valid_port(port)) return false;
  return valid_domain(host);
}

bool is_image_path(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  for (std::size_t i = 0; i < ext.size();)
    if (text::next_code_point(ext, i) == 0xFFFD) return false;
  static constexpr std::array<std::string_view, 14> kExtensions = {"png",  "jpg",  "jpeg", "gif", "tif", "tiff", "heic",
                                                                   "heif", "webp", "bmp",  "ico", "svg", "avif", "jp2"};
  std::string lower = text::to_lower(ext);
  if (!text::is_ascii(ext)) return false;
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

std::string preview_text(std::string_view input) {
  std::string joined;
  std::size_t i = 0;
  std::size_t piece_start = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    if (piece_start == std::string_view::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(input.substr(piece_start, end - piece_start));
    piece_start = std::string_view::npos;
  };
  while (i < input.size()) {
    std::size_t at = i;
    char32_t c = text::next_code_point(input, i);
    if (text::is_white_space(c))
      flush(at);
    else if (piece_start == std::string_view::npos)
      piece_start = at;
  }
  flush(input.size());
  if (text::char_count(joined) <= 220) return joined;
  std::string cut = joined.substr(0, text::prefix_bytes(joined, 220));
  cut += "\u2026";
  return cut;
}

std::pair<std::string, std::size_t> detail_text(std::string_view input) {
  std::size_t i = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
  char32_t previous = 0;
  while (i < input.size()) {
    if (chars == 4000) break;
    std::size_t next = i;
    char32_t c = text::next_code_point(input, next);
    bool line_break = (c == '\n' && previous != '\r') || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (line_break && ++breaks == 80) break;
    previous = c;
    i = next;
    ++chars;
  }
  return {std::string(input.substr(0, i)), text::char_count(input.substr(i))};
}

std::optional<std::vector<std::string>> functional_components(std::string_view t,
                                                              std::pair<std::string_view, std::string_view> names) {
  if (!t.ends_with(')')) return std::nullopt;
  auto open = t.substr(0, t.size() - 1).find('(');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view name = text::trim(t.substr(0, open));
  if (name != names.first && name != names.second) return std::nullopt;
  std::string_view inner = t.substr(open + 1, t.size() - 1 - (open + 1));
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t k = 0; k <= inner.size(); ++k) {
    if (k == inner.size() || inner[k] == ',' || inner[k] == '/' || inner[k] == ' ') {
      std::string_view piece = text::trim(inner.substr(start, k - start));
      if (!piece.empty()) parts.emplace_back(piece);
      start = k + 1;
    }
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::optional<std::string> resolve_color(std::string_view input) {
  std::string t = text::to_lower(text::trim(input));
  if (t.starts_with('#') && std::all_of(t.begin() + 1, t.end(), is_hex_digit)) {
    std::string digits = text::ascii_upper(std::string_view(t).substr(1));
    if (t.size() == 7 || t.size() == 9) return "#" + digits.substr(0, 6);
    if (t.size() == 4) return std::string{'#', digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  }
  if (auto c = rgb_color(t)) return c;
  return hsl_color(t);
}

Facets facets(std::string_view input) {
  Facets out;
  std::string_view t = text::trim(input);
  if (t.empty()) return out;
  const auto& p = patterns();
  if (t.size() < 255) {
    if (resolve_color(t)) out.insert(Facet::color);
    if (p.email.matches(t)) out.insert(Facet::email_address);
    if (p.phone.matches(t)) out.insert(Facet::phone_number);
    if (p.numeric.matches(t)) out.insert(Facet::numeric);
  }
  bool json = is_json_payload(t);
  if (json) out.insert(Facet::json_payload);
  if (is_filesystem_path(t)) out.insert(Facet::filesystem_path);
  if (t.find('\n') != std::string_view::npos) out.insert(Facet::multiple_lines);
  if (!json && is_source_code(t)) out.insert(Facet::source_code);
  return out;
}

}  // namespace quorbit::clipboard::classifier
