// Which entries the clipboard list shows for a query and a filter chip, in which order:
// pinned entries first, then the rest, each group newest first. Pure; works on the
// store's in-memory list.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/entry/entry.h"

namespace quorbit::clipboard::search {

enum class Filter { all, text, link, image, file, color, pinned };

// "all", "text", "link", "image", "file", "color", "pinned"; exact, case-sensitive.
std::optional<Filter> parse_filter(std::string_view name);
bool passes(const Entry& entry, Filter filter);

// A prepared query: lower-cased, and whether it is ASCII only (then haystacks are
// compared by folding ASCII letters, without converting them).
class Needle {
 public:
  explicit Needle(std::string_view query);
  bool found_in(std::string_view haystack) const;

 private:
  std::string lower_;
  bool ascii_ = true;
};

// The query trimmed of white space and of leading "#"; an empty query matches everything.
// Secret entries are found only by their source application's name.
bool matches(const Entry& entry, std::string_view query);

// Positions in `entries` (newest first) of the entries to list.
std::vector<std::size_t> visible(std::span<const Entry> entries, std::string_view query, Filter filter);

}  // namespace quorbit::clipboard::search
