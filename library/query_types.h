// The records that searching and browsing exchange with the front end: the search
// request (Query), one result (ItemSummary), a page of results (Page), the sidebar
// counts (Facets), a folder (Folder) and an import (ImportRecord).
//
// JSON (compact layout of types.h):
//   Query         text "", kind?, app?, tags [], in_trash false, collection?, folder_id?,
//                 ids?, import_id?, sort "newest", limit 0, cursor?   — every key may be
//                 absent (default shown); unknown keys refused; array form with trailing
//                 values left out accepted
//   ItemSummary   id, revision_id, title, kind, created_at, trashed_at?, source_app?, tags,
//                 excerpt, color?, duration_seconds?, added_at?*, width?*, height?*
//                 (* left out when none); unknown keys ignored on reading
//   Page          items, next_cursor (null on the last page), total (left out when not counted)
//   Folder        id, name, parent_id, count
//   ImportRecord  id, source, started_at, count
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/types.h"

namespace quorbit::library {

enum class LibrarySort { newest, oldest, source, title };
enum class LibraryCollection { all, inbox, recent, trash };

struct Query {
  std::string text;
  std::optional<std::string> kind;
  std::optional<std::string> app;
  std::vector<std::string> tags;
  bool in_trash = false;
  std::optional<LibraryCollection> collection;
  std::optional<std::string> folder_id;
  std::optional<std::vector<std::string>> ids;
  std::optional<std::string> import_id;
  LibrarySort sort = LibrarySort::newest;
  std::uint32_t limit = 0;  // 0: the default page size
  std::optional<std::string> cursor;
  friend bool operator==(const Query&, const Query&) = default;
};

struct ItemSummary {
  std::string id;
  std::string revision_id;
  std::string title;
  std::string kind;
  std::string created_at;
  std::optional<std::string> trashed_at;
  std::optional<std::string> source_app;
  std::vector<std::string> tags;
  std::string excerpt;
  std::optional<std::string> color;
  std::optional<double> duration_seconds;
  std::optional<std::string> added_at;  // set in query results only
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  friend bool operator==(const ItemSummary&, const ItemSummary&) = default;
};

struct Page {
  std::vector<ItemSummary> items;
  std::optional<std::string> next_cursor;
  std::optional<std::uint64_t> total;
};

struct TypeCounts {
  std::uint64_t image = 0, full_page = 0, text = 0, color = 0, bookmark = 0, video = 0;
};
struct CollectionCounts {
  std::uint64_t all = 0, inbox = 0, recent = 0, trash = 0;
};
struct SourceFacet {
  std::string name;
  std::optional<std::string> bundle_id;
  std::uint64_t count = 0;
};
struct TagFacet {
  std::string name;
  std::uint64_t count = 0;
};
struct Facets {
  TypeCounts types;
  CollectionCounts collections;
  std::vector<SourceFacet> sources;
  std::vector<TagFacet> tags;
  std::uint64_t total = 0;
};

struct Folder {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  std::uint64_t count = 0;  // live items filed directly in it
  friend bool operator==(const Folder&, const Folder&) = default;
};

struct ImportRecord {
  std::string id;
  std::string source;
  std::string started_at;
  std::uint64_t count = 0;  // items it added still live
  friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

std::string_view sort_word(LibrarySort sort);
std::string_view collection_word(LibraryCollection collection);

json::Value to_json(const Query& v);
json::Value to_json(const ItemSummary& v);
json::Value to_json(const Page& v);
json::Value to_json(const TypeCounts& v);
json::Value to_json(const CollectionCounts& v);
json::Value to_json(const TagFacet& v);
json::Value to_json(const Folder& v);
json::Value to_json(const ImportRecord& v);

json::Result<void> decode(const json::Value& v, LibrarySort& out);
json::Result<void> decode(const json::Value& v, LibraryCollection& out);
json::Result<void> decode(const json::Value& v, Query& out);
json::Result<void> decode(const json::Value& v, ItemSummary& out);

}  // namespace quorbit::library
