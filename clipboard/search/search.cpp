// Clipboard search (see search.h).
#include "clipboard/search/search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "clipboard/classifier/classifier.h"
#include "clipboard/text/text.h"

namespace quorbit::clipboard::search {
namespace {

// In the order of the Filter enumerators, because parse_filter casts the index found here to
// Filter. A new filter needs its name at the matching position.
constexpr std::array<std::string_view, 7> kFilterNames = {"all", "text", "link", "image", "file", "color", "pinned"};

// Folds ASCII letters alone and leaves bytes of multi-byte UTF-8 characters as they are, whatever
// the locale.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The needle must be lower case already and not empty, since its first byte is read
// unconditionally; found_in returns early for an empty one. The size check also keeps the
// subtraction for `last` from wrapping.
bool ascii_fold_contains(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.size() > haystack.size()) return false;
  char first = lower_needle[0];
  char first_upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  // Last position where the needle still fits. Searching "photo" in "A photo of" gives 10 - 5 = 5;
  // the scan jumps to index 2 and compares the remaining four letters there. Hits stay at or below
  // this position, so haystack[i + k] is in range.
  std::size_t last = haystack.size() - lower_needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    // Find the next position whose first letter matches in either case, then compare.
    const char* a = static_cast<const char*>(std::memchr(haystack.data() + i, first, last - i + 1));
    // A first byte without an upper case form needs one search, not two.
    const char* b = first_upper == first
                        ? nullptr
                        : static_cast<const char*>(std::memchr(haystack.data() + i, first_upper, last - i + 1));
    const char* hit = a && b ? std::min(a, b) : (a ? a : b);
    if (!hit) return false;
    i = static_cast<std::size_t>(hit - haystack.data());
    std::size_t k = 1;
    while (k < lower_needle.size() && fold(haystack[i + k]) == lower_needle[k]) ++k;
    if (k == lower_needle.size()) return true;
  }
  return false;
}

// "## Photo " becomes "Photo". One leading run of "#" is removed, so "# #x" becomes "#x". The
// result is a view, so the query's text must stay alive while it is used.
std::string_view prepare(std::string_view query) {
  std::string_view q = text::trim(query);
  while (q.starts_with('#')) q.remove_prefix(1);
  return text::trim_start(q);
}

}  // namespace

std::optional<Filter> parse_filter(std::string_view name) {
  for (std::size_t i = 0; i < kFilterNames.size(); ++i)
    if (kFilterNames[i] == name) return static_cast<Filter>(i);
  return std::nullopt;
}

bool passes(const Entry& e, Filter filter) {
  switch (filter) {
    case Filter::all:
      return true;
    case Filter::text:
      return e.kind == Kind::text;
    case Filter::link:
      return e.kind == Kind::link;
    // A copied file also counts as an image, provided the entry holds a single path and that path
    // names an image.
    case Filter::image: {
      if (e.kind == Kind::image) return true;
      if (e.kind != Kind::file) return false;
      auto path = e.single_file_path();
      return path && classifier::is_image_path(*path);
    }
    case Filter::file:
      return e.kind == Kind::file;
    case Filter::color:
      // Colour is a facet, not a kind, so a text entry can pass both this filter and the text
      // filter.
      return e.facets.contains(Facet::color);
    case Filter::pinned:
      return e.pinned;
  }
  return false;
}

Needle::Needle(std::string_view query) : lower_(text::to_lower(query)), ascii_(text::is_ascii(query)) {}

bool Needle::found_in(std::string_view haystack) const {
  if (lower_.empty()) return true;
  // Unicode lower case of ASCII text is ASCII lower case, so ASCII haystacks never need converting.
  if (ascii_ || text::is_ascii(haystack)) return ascii_fold_contains(haystack, lower_);
  return text::to_lower(haystack).find(lower_) != std::string::npos;
}

bool matches(const Entry& e, std::string_view query) {
  std::string_view q = prepare(query);
  if (q.empty()) return true;
  Needle needle(q);
  // The source name is tested before the secret check: it is the one field by which a secret may
  // be found.
  if (e.source_name && needle.found_in(*e.source_name)) return true;
  if (e.secret) return false;
  return needle.found_in(e.preview) || (e.payload && needle.found_in(*e.payload));
}

std::vector<std::size_t> visible(std::span<const Entry> entries, std::string_view query, Filter filter) {
  std::string_view q = prepare(query);
  // Prepared once for the whole list, where matches prepares one per call. The rules in `hit`
  // repeat those of matches, so a change to one belongs in the other too.
  std::optional<Needle> needle;
  if (!q.empty()) needle.emplace(q);
  auto hit = [&](const Entry& e) {
    if (!passes(e, filter)) return false;
    // Without a query, secrets are listed like other entries.
    if (!needle) return true;
    if (e.source_name && needle->found_in(*e.source_name)) return true;
    if (e.secret) return false;
    return needle->found_in(e.preview) || (e.payload && needle->found_in(*e.payload));
  };
  std::vector<std::size_t> pinned;
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!hit(e)) continue;
    (e.pinned ? pinned : rest).push_back(i);
  }
  // Both groups keep the order of `entries`, so the result is newest first within a group just
  // when the input is.
  pinned.insert(pinned.end(), rest.begin(), rest.end());
  return pinned;
}

}  // namespace quorbit::clipboard::search
