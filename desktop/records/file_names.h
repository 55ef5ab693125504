// Default file names for items that leave the program as files: the cleaned title (or
// a word for the item's kind), the item's local date and time, and the extension:
//   "My_ shot_ 2025-03-07 at 09.05.01.png"
// Safe for the usual desktop file systems: no control or reserved characters, at most
// 80 bytes of title, no dots or spaces at the title's ends, no reserved device name at
// the start, no extension written twice.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::desktop::records::file_names {

// created: RFC 3339 with offset; absent or unreadable means now. Local time zone.
std::string dated(std::string_view title, std::string_view fallback, std::optional<std::string_view> created,
                  std::string_view extension);
// The same with "now" given, for tests.
std::string dated(std::string_view title, std::string_view fallback, std::optional<std::string_view> created,
                  std::string_view extension, std::chrono::system_clock::time_point now);

}  // namespace quorbit::desktop::records::file_names
