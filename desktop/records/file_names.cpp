// Default file names. See file_names.h.
#include "desktop/records/file_names.h"

#include <ctime>

#include <fmt/format.h>

#include "core/time/time.h"

namespace quorbit::desktop::records::file_names {

namespace {

// One UTF-8 character at i: its code point and length; invalid bytes count as one
// character of their own so nothing is lost or misread.
std::pair<char32_t, std::size_t> next_char(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : b & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return {c, n};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string trim_white_space(std::string s) {
  // from the front
  std::size_t start = 0;
  while (start < s.size()) {
    auto [c, n] = next_char(s, start);
    if (!is_white_space(c)) break;
    start += n;
  }
  s.erase(0, start);
  // from the back: walk forward and remember where the last non-space ended
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, n] = next_char(s, i);
    i += n;
    if (!is_white_space(c)) end = i;
  }
  s.erase(end);
  return s;
}

std::string clean(std::string_view title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    auto [c, n] = next_char(title, i);
    std::string_view piece = title.substr(i, n);
    i += n;
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) continue;
    std::string kept =
        std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos ? "_" : std::string(piece);
    if (out.size() + kept.size() > 80) break;
    out += kept;
  }
  return out;
}

std::tm local(std::chrono::system_clock::time_point t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string dated(std::string_view title, std::string_view fallback, std::optional<std::string_view> created,
                  std::string_view extension, std::chrono::system_clock::time_point now) {
  auto when = now;
  if (created)
    if (auto parsed = core::parse_rfc3339(*created)) when = *parsed;

  std::string name = trim_white_space(clean(title));
  auto first = name.find_first_not_of('.');
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('.') - first + 1);
  name = trim_white_space(name);
  std::string ending = fmt::format(".{}", extension);
  if (name.ends_with(ending)) {
    name.resize(name.size() - ending.size());
    name = trim_white_space(std::move(name));
  }
  if (name.empty()) name = std::string(fallback);

  auto tm = local(when);
  std::string stem = fmt::format("{} {:04}-{:02}-{:02} at {:02}.{:02}.{:02}", name, tm.tm_year + 1900, tm.tm_mon + 1,
                                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);

  std::string device = trim_white_space(stem.substr(0, stem.find('.')));
  for (auto& ch : device)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  bool reserved = device == "CON" || device == "PRN" || device == "AUX" || device == "NUL" ||
                  (device.size() == 4 && (device.starts_with("COM") || device.starts_with("LPT")) && device[3] >= '1' &&
                   device[3] <= '9');
  return fmt::format("{}{}.{}", reserved ? "_" : "", stem, extension);
}

std::string dated(std::string_view title, std::string_view fallback, std::optional<std::string_view> created,
                  std::string_view extension) {
  return dated(title, fallback, created, extension, std::chrono::system_clock::now());
}

}  // namespace quorbit::desktop::records::file_names
