// Query, summary and facet records: the JSON forms described in query_types.h.
#include "library/query_types.h"

#include <array>

namespace quorbit::library {
namespace {

using json::Value;
using K = std::string_view;

constexpr std::array<K, 4> kSorts{"newest", "oldest", "source", "title"};
constexpr std::array<K, 4> kCollections{"all", "inbox", "recent", "trash"};
constexpr std::array<K, 12> kQueryKeys{"text",      "kind", "app",       "tags", "in_trash", "collection",
                                       "folder_id", "ids",  "import_id", "sort", "limit",    "cursor"};

template <class T>
Value nullable(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

}  // namespace

std::string_view sort_word(LibrarySort sort) { return kSorts[static_cast<std::size_t>(sort)]; }
std::string_view collection_word(LibraryCollection collection) {
  return kCollections[static_cast<std::size_t>(collection)];
}

Value to_json(const Query& v) {
  Value o = Value::object();
  o["text"] = v.text;
  o["kind"] = nullable(v.kind);
  o["app"] = nullable(v.app);
  o["tags"] = v.tags;
  o["in_trash"] = v.in_trash;
  o["collection"] = v.collection ? Value(std::string(collection_word(*v.collection))) : Value(nullptr);
  o["folder_id"] = nullable(v.folder_id);
  o["ids"] = v.ids ? Value(*v.ids) : Value(nullptr);
  o["import_id"] = nullable(v.import_id);
  o["sort"] = std::string(sort_word(v.sort));
  o["limit"] = v.limit;
  o["cursor"] = nullable(v.cursor);
  return o;
}

Value to_json(const ItemSummary& v) {
  Value o = Value::object();
  o["id"] = v.id;
  o["revision_id"] = v.revision_id;
  o["title"] = v.title;
  o["kind"] = v.kind;
  o["created_at"] = v.created_at;
  o["trashed_at"] = nullable(v.trashed_at);
  o["source_app"] = nullable(v.source_app);
  o["tags"] = v.tags;
  o["excerpt"] = v.excerpt;
  o["color"] = nullable(v.color);
  o["duration_seconds"] = v.duration_seconds ? number_json(*v.duration_seconds) : Value(nullptr);
  if (v.added_at) o["added_at"] = *v.added_at;
  if (v.width) o["width"] = *v.width;
  if (v.height) o["height"] = *v.height;
  return o;
}

Value to_json(const Page& v) {
  Value o = Value::object();
  Value items = Value::array();
  for (const auto& s : v.items) items.push_back(to_json(s));
  o["items"] = std::move(items);
  o["next_cursor"] = nullable(v.next_cursor);
  if (v.total) o["total"] = *v.total;
  return o;
}

Value to_json(const TypeCounts& v) {
  Value o = Value::object();
  o["image"] = v.image;
  o["full_page"] = v.full_page;
  o["text"] = v.text;
  o["color"] = v.color;
  o["bookmark"] = v.bookmark;
  o["video"] = v.video;
  return o;
}

Value to_json(const CollectionCounts& v) {
  Value o = Value::object();
  o["all"] = v.all;
  o["inbox"] = v.inbox;
  o["recent"] = v.recent;
  o["trash"] = v.trash;
  return o;
}

Value to_json(const TagFacet& v) {
  Value o = Value::object();
  o["name"] = v.name;
  o["count"] = v.count;
  return o;
}

Value to_json(const Folder& v) {
  Value o = Value::object();
  o["id"] = v.id;
  o["name"] = v.name;
  o["parent_id"] = nullable(v.parent_id);
  o["count"] = v.count;
  return o;
}

Value to_json(const ImportRecord& v) {
  Value o = Value::object();
  o["id"] = v.id;
  o["source"] = v.source;
  o["started_at"] = v.started_at;
  o["count"] = v.count;
  return o;
}

using json::decode;

json::Result<void> decode(const Value& v, LibrarySort& out) { return decode_word(v, out, kSorts); }
json::Result<void> decode(const Value& v, LibraryCollection& out) { return decode_word(v, out, kCollections); }

json::Result<void> decode(const Value& v, Query& out) {
  auto o = record_object(v, "struct Query", kQueryKeys, /*allow_short=*/true);
  if (!o) return std::unexpected(o.error());
  Query q;
  std::optional<Value> ids;
  auto r = json::Fields("struct Query")
               .defaulted("text", q.text)
               .optional("kind", q.kind)
               .optional("app", q.app)
               .defaulted("tags", q.tags)
               .defaulted("in_trash", q.in_trash)
               .optional("collection", q.collection)
               .optional("folder_id", q.folder_id)
               .optional("ids", ids)
               .optional("import_id", q.import_id)
               .defaulted("sort", q.sort)
               .defaulted("limit", q.limit)
               .optional("cursor", q.cursor)
               .read(*o);
  if (!r) return r;
  if (ids && !ids->is_null()) {
    std::vector<std::string> list;
    if (auto d = json::decode(*ids, list); !d) return d;
    q.ids = std::move(list);
  }
  out = std::move(q);
  return {};
}

json::Result<void> decode(const Value& v, ItemSummary& out) {
  ItemSummary s;
  auto r = json::Fields("struct ItemSummary")
               .required("id", s.id)
               .required("revision_id", s.revision_id)
               .required("title", s.title)
               .required("kind", s.kind)
               .required("created_at", s.created_at)
               .optional("trashed_at", s.trashed_at)
               .optional("source_app", s.source_app)
               .required("tags", s.tags)
               .required("excerpt", s.excerpt)
               .optional("color", s.color)
               .optional("duration_seconds", s.duration_seconds)
               .optional("added_at", s.added_at)
               .optional("width", s.width)
               .optional("height", s.height)
               .ignore_unknown()
               .read(v);
  if (!r) return r;
  out = std::move(s);
  return {};
}

}  // namespace quorbit::library
