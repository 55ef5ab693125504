// A request that opens the library window for a purpose, tagged by "kind" on the wire:
//   {"kind": "search", "query": text}
//   {"kind": "reveal", "id": text}       (a library item's id)
#pragma once

#include <string>

#include "core/json/json.h"

namespace quorbit::desktop::records {

struct LibraryRequest {
  enum class Kind { search, reveal };
  Kind kind = Kind::search;
  std::string text;  // the query of a search, the item id of a reveal
  friend bool operator==(const LibraryRequest&, const LibraryRequest&) = default;
};
core::json::Value to_json(const LibraryRequest& request);

}  // namespace quorbit::desktop::records
