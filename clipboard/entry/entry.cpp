// The clipboard entry record and its stored words (see entry.h).
#include "clipboard/entry/entry.h"

#include <algorithm>
#include <array>

#include "clipboard/text/text.h"

namespace quorbit::clipboard {
namespace {

constexpr std::array<std::string_view, 4> kKindNames = {"text", "link", "file", "image"};
constexpr std::array<std::string_view, 8> kFacetNames = {
    "color", "emailAddress", "phoneNumber", "sourceCode", "jsonPayload", "filesystemPath", "numeric", "multipleLines"};

}  // namespace

std::string_view kind_name(Kind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

Kind parse_kind(std::string_view word) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == word) return static_cast<Kind>(i);
  return Kind::text;
}

std::string_view facet_name(Facet facet) { return kFacetNames.at(static_cast<std::size_t>(facet)); }

std::optional<Facet> parse_facet(std::string_view name) {
  for (std::size_t i = 0; i < kFacetNames.size(); ++i)
    if (kFacetNames[i] == name) return static_cast<Facet>(i);
  return std::nullopt;
}

std::string facets_text(const Facets& facets) {
  std::string out;
  for (Facet f : facets) {
    if (!out.empty()) out += ',';
    out += facet_name(f);
  }
  return out;
}

Facets parse_facets(std::string_view stored) {
  Facets out;
  while (true) {
    auto comma = stored.find(',');
    if (auto f = parse_facet(stored.substr(0, comma))) out.insert(*f);
    if (comma == std::string_view::npos) break;
    stored.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::string> Entry::file_paths() const {
  std::vector<std::string> paths;
  if (kind != Kind::file || !payload) return paths;
  std::string_view rest = *payload;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto piece = rest.substr(0, nl);
    if (!piece.empty()) paths.emplace_back(piece);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return paths;
}

std::optional<std::size_t> Entry::file_count() const {
  if (kind != Kind::file) return std::nullopt;
  return file_paths().size();
}

std::optional<std::string> Entry::single_file_path() const {
  auto paths = file_paths();
  if (paths.size() != 1) return std::nullopt;
  return paths.front();
}

std::string Entry::masked_preview() const {
  std::size_t n = std::clamp<std::size_t>(text::char_count(preview), 8, 32);
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

}  // namespace quorbit::clipboard
