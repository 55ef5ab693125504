// What copied text is: its kind (text or link), its facets, the colour it names, and
// how it is shown (a one-line preview and a bounded detail text). Pure functions; the
// patterns are compiled once per process and shared. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/entry/entry.h"

namespace quorbit::clipboard::classifier {

// link when the text is one http(s) address with a host, else text.
Kind kind_for_text(std::string_view text);
// The trimmed text has no white space inside and parses as an absolute URL (WHATWG)
// whose scheme is http or https and whose host is not empty.
bool is_single_web_link(std::string_view text);
// The extension of the path's last component is one of 14 picture extensions (any case).
bool is_image_path(std::string_view path);
// Runs of white space become one space; over 220 characters it is cut and ends in "…".
std::string preview_text(std::string_view text);
// At most 80 lines and 4000 characters of the text, and how many characters were left out.
std::pair<std::string, std::size_t> detail_text(std::string_view text);
// "#RRGGBB" for hexadecimal, rgb()/rgba() and hsl()/hsla() notations; none otherwise.
std::optional<std::string> resolve_color(std::string_view text);
// The arguments of name(…) when the text is a call of one of the two names.
std::optional<std::vector<std::string>> functional_components(std::string_view text,
                                                              std::pair<std::string_view, std::string_view> names);
Facets facets(std::string_view text);

}  // namespace quorbit::clipboard::classifier
