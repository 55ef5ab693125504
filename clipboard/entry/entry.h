// One clipboard-history entry: the record the store keeps per copy, one row of its
// table `entries` and one element of its in-memory list. A plain value type.
//
// Stored and wire words:
//   Kind   text "text" | link "link" | file "file" | image "image"  (any other word reads as text)
//   Facet  color "color" | emailAddress | phoneNumber | sourceCode | jsonPayload |
//          filesystemPath | numeric | multipleLines, stored as the names of the set's
//          members in this order joined by "," (unknown names dropped when read).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::clipboard {

enum class Kind { text, link, file, image };

std::string_view kind_name(Kind kind);
// Any word other than the four names reads as text.
Kind parse_kind(std::string_view word);

enum class Facet {
  color,
  email_address,
  phone_number,
  source_code,
  json_payload,
  filesystem_path,
  numeric,
  multiple_lines
};

std::string_view facet_name(Facet facet);
std::optional<Facet> parse_facet(std::string_view name);  // exact, case-sensitive

using Facets = std::set<Facet>;  // ordered by the enumeration, which is the stored order

std::string facets_text(const Facets& facets);
Facets parse_facets(std::string_view stored);

struct Entry {
  std::string id;  // lower-case hyphenated UUID; unique in the store
  Kind kind = Kind::text;
  Facets facets;                       // empty for pictures
  std::optional<std::string> payload;  // text; file paths one per line; none for pictures
  std::string preview;                 // one line shown in lists
  std::optional<std::string> color;    // "#RRGGBB", exactly when facets hold color
  std::optional<std::string> source_bundle_id;
  std::optional<std::string> source_name;
  std::optional<std::string> agent_session;  // lower-case with hyphens
  std::int64_t copied_at = 0;                // ms since the Unix epoch, UTC
  bool secret = false;                       // never together with pinned
  bool pinned = false;
  std::int64_t byte_count = 0;  // text bytes (UTF-8) or picture bytes
  std::optional<std::uint32_t> image_width;
  std::optional<std::uint32_t> image_height;
  std::optional<std::string> thumbnail;  // file name inside Thumbnails: "<id>.jpg" or "<id>.png"

  // File entries: the payload split at line feeds, empty pieces dropped (not trimmed).
  std::vector<std::string> file_paths() const;
  // File entries: the number of paths (0 without payload); none for other kinds.
  std::optional<std::size_t> file_count() const;
  // File entries with exactly one non-empty line: that line.
  std::optional<std::string> single_file_path() const;
  // "•" repeated for the preview's length clamped to 8..32: the rough length, never the characters.
  std::string masked_preview() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace quorbit::clipboard
