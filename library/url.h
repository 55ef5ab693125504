// A small absolute-URL parser following the WHATWG URL rules closely enough to tell a
// valid web address from an invalid one: scheme, credentials, host (domain through
// UTS #46, IPv4 and IPv6 forms), port. Paths, queries and fragments are accepted as
// they stand. Used to check bookmark addresses; it never rewrites the text it checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbit::library {

struct ParsedUrl {
  std::string scheme;                   // lower case, without ':'
  std::string username;                 // as written, possibly empty
  std::optional<std::string> password;  // none when absent or empty
  std::optional<std::string> host;      // the parsed host (ASCII for special schemes); none without authority
};

// nullopt when the text is not a valid absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// U+0000–U+001F or U+007F–U+009F anywhere in UTF-8 text.
bool has_control_character(std::string_view text);

}  // namespace quorbit::library
