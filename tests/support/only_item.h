// The one item of a library the program has let go, read for a program test's checks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "library/library.h"

namespace quorbit::test_support {

// The library's only item and the path of its stored file; an error when the library
// cannot be opened or holds another number of items.
inline std::expected<std::pair<library::Item, std::filesystem::path>, std::string> only_item(
    const std::filesystem::path& folder) {
  auto library = library::Library::open(folder);
  if (!library) return std::unexpected(library.error().message);
  auto page = library->query(library::Query{});
  if (!page || page->items.size() != 1) return std::unexpected(std::string("the library does not hold one item"));
  auto item = library->get(page->items[0].id);
  if (!item) return std::unexpected(item.error().message);
  auto path = library->asset_path(item->id);
  return std::pair{*item, path ? *path : std::filesystem::path()};
}

}  // namespace quorbit::test_support
