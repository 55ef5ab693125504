// The search catalogue: schema, projection, rebuild, queries and facets (catalog.h).
#include "library/catalog.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "library/folders.h"
#include "library/validate.h"

namespace quorbit::library {
namespace {

namespace sql = core::sqlite;
using core::json::Value;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS index_state(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id TEXT PRIMARY KEY,
  revision_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  captured_at_ms INTEGER NOT NULL,
  title_key TEXT NOT NULL,
  source_key TEXT NOT NULL,
  kind TEXT NOT NULL,
  in_trash INTEGER NOT NULL,
  summary_json TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS items_recent ON items(in_trash, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS items_captured ON items(in_trash, captured_at_ms, id);
CREATE INDEX IF NOT EXISTS items_kind_recent ON items(in_trash, kind, created_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS items_title ON items(in_trash, title_key, id);
CREATE INDEX IF NOT EXISTS items_source ON items(in_trash, source_key, created_at DESC, id);
CREATE INDEX IF NOT EXISTS items_id_trash ON items(id, in_trash);
CREATE TABLE IF NOT EXISTS item_tags(
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  item_rowid INTEGER,
  PRIMARY KEY(item_id, tag));
CREATE INDEX IF NOT EXISTS tags_lookup ON item_tags(tag, created_at DESC, item_id DESC, item_rowid);
CREATE TABLE IF NOT EXISTS item_apps(
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  app TEXT NOT NULL,
  created_at TEXT NOT NULL,
  item_rowid INTEGER,
  PRIMARY KEY(item_id, app));
CREATE INDEX IF NOT EXISTS apps_lookup ON item_apps(app, created_at DESC, item_id DESC, item_rowid);
CREATE TABLE IF NOT EXISTS item_sources(
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  source_key TEXT NOT NULL,
  name TEXT NOT NULL,
  bundle_id TEXT,
  PRIMARY KEY(item_id, source_key));
CREATE INDEX IF NOT EXISTS sources_lookup ON item_sources(source_key, item_id);
CREATE TABLE IF NOT EXISTS folders(id TEXT PRIMARY KEY, name TEXT NOT NULL, parent_id TEXT REFERENCES folders(id));
CREATE TABLE IF NOT EXISTS item_folders(
  item_id TEXT PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  folder_id TEXT NOT NULL REFERENCES folders(id),
  item_rowid INTEGER,
  created_at TEXT);
CREATE INDEX IF NOT EXISTS folder_items ON item_folders(folder_id, item_rowid);
CREATE INDEX IF NOT EXISTS folder_order ON item_folders(folder_id, created_at DESC, item_id DESC);
CREATE TRIGGER IF NOT EXISTS folders_created_at AFTER INSERT ON item_folders WHEN new.created_at IS NULL BEGIN
  UPDATE item_folders SET created_at=(SELECT created_at FROM items WHERE id=new.item_id) WHERE item_id=new.item_id;
END;
CREATE TRIGGER IF NOT EXISTS items_folders_created_at AFTER UPDATE OF created_at ON items
    WHEN old.created_at IS NOT new.created_at BEGIN
  UPDATE item_folders SET created_at=new.created_at WHERE item_id=new.id;
END;
CREATE TABLE IF NOT EXISTS import_added(item_id TEXT PRIMARY KEY, added_at TEXT NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS item_search USING fts5(body, tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
CREATE INDEX IF NOT EXISTS sources_facet ON item_sources(source_key, name, bundle_id, item_id);
CREATE INDEX IF NOT EXISTS tags_facet ON item_tags(tag, name, item_id);
CREATE INDEX IF NOT EXISTS import_added_recent ON import_added(added_at, item_id);
CREATE VIRTUAL TABLE IF NOT EXISTS item_search_trash USING fts5(body, tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS items_search_cleanup AFTER DELETE ON items BEGIN
  DELETE FROM item_search WHERE rowid=old.rowid;
  DELETE FROM item_search_trash WHERE rowid=old.rowid;
END;
CREATE TABLE IF NOT EXISTS item_kind_counts(
  in_trash INTEGER NOT NULL,
  kind TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(in_trash, kind)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS items_count_insert AFTER INSERT ON items BEGIN
  INSERT INTO item_kind_counts(in_trash,kind,n) VALUES(new.in_trash,new.kind,1)
    ON CONFLICT(in_trash,kind) DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS items_count_delete AFTER DELETE ON items BEGIN
  UPDATE item_kind_counts SET n=n-1 WHERE in_trash=old.in_trash AND kind=old.kind;
END;
CREATE TRIGGER IF NOT EXISTS items_count_update AFTER UPDATE OF in_trash,kind ON items BEGIN
  UPDATE item_kind_counts SET n=n-1 WHERE in_trash=old.in_trash AND kind=old.kind;
  INSERT INTO item_kind_counts(in_trash,kind,n) VALUES(new.in_trash,new.kind,1)
    ON CONFLICT(in_trash,kind) DO UPDATE SET n=n+1;
END;
CREATE TABLE IF NOT EXISTS tag_counts(
  in_trash INTEGER NOT NULL,
  tag TEXT NOT NULL,
  name TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(in_trash, tag, name)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS app_counts(
  in_trash INTEGER NOT NULL,
  app TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(in_trash, app)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS source_counts(
  in_trash INTEGER NOT NULL,
  source_key TEXT NOT NULL,
  name TEXT NOT NULL,
  has_bundle INTEGER NOT NULL,
  bundle TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(in_trash, source_key, name, has_bundle, bundle)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS folder_counts(
  folder_id TEXT NOT NULL,
  in_trash INTEGER NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY(folder_id, in_trash)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS tags_count_insert AFTER INSERT ON item_tags BEGIN
  INSERT INTO tag_counts(in_trash,tag,name,n) SELECT in_trash,new.tag,new.name,1 FROM items WHERE id=new.item_id
    ON CONFLICT DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS tags_count_delete AFTER DELETE ON item_tags BEGIN
  UPDATE tag_counts SET n=n-1
    WHERE in_trash=(SELECT in_trash FROM items WHERE id=old.item_id) AND tag=old.tag AND name=old.name;
END;
CREATE TRIGGER IF NOT EXISTS apps_count_insert AFTER INSERT ON item_apps BEGIN
  INSERT INTO app_counts(in_trash,app,n) SELECT in_trash,new.app,1 FROM items WHERE id=new.item_id
    ON CONFLICT DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS apps_count_delete AFTER DELETE ON item_apps BEGIN
  UPDATE app_counts SET n=n-1 WHERE in_trash=(SELECT in_trash FROM items WHERE id=old.item_id) AND app=old.app;
END;
CREATE TRIGGER IF NOT EXISTS sources_count_insert AFTER INSERT ON item_sources BEGIN
  INSERT INTO source_counts(in_trash,source_key,name,has_bundle,bundle,n)
    SELECT in_trash,new.source_key,new.name,new.bundle_id IS NOT NULL,COALESCE(new.bundle_id,''),1 FROM items
    WHERE id=new.item_id ON CONFLICT DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS sources_count_delete AFTER DELETE ON item_sources BEGIN
  UPDATE source_counts SET n=n-1
    WHERE in_trash=(SELECT in_trash FROM items WHERE id=old.item_id) AND source_key=old.source_key
      AND name=old.name AND has_bundle=(old.bundle_id IS NOT NULL) AND bundle=COALESCE(old.bundle_id,'');
END;
CREATE TRIGGER IF NOT EXISTS folders_count_insert AFTER INSERT ON item_folders BEGIN
  INSERT INTO folder_counts(folder_id,in_trash,n) SELECT new.folder_id,in_trash,1 FROM items WHERE id=new.item_id
    ON CONFLICT DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS folders_count_delete AFTER DELETE ON item_folders BEGIN
  UPDATE folder_counts SET n=n-1
    WHERE folder_id=old.folder_id AND in_trash=(SELECT in_trash FROM items WHERE id=old.item_id);
END;
CREATE TRIGGER IF NOT EXISTS folders_count_update AFTER UPDATE OF folder_id ON item_folders BEGIN
  UPDATE folder_counts SET n=n-1
    WHERE folder_id=old.folder_id AND in_trash=(SELECT in_trash FROM items WHERE id=old.item_id);
  INSERT INTO folder_counts(folder_id,in_trash,n) SELECT new.folder_id,in_trash,1 FROM items WHERE id=new.item_id
    ON CONFLICT DO UPDATE SET n=n+1;
END;
CREATE TRIGGER IF NOT EXISTS items_facets_delete BEFORE DELETE ON items BEGIN
  UPDATE tag_counts SET n=n-1
    WHERE in_trash=old.in_trash AND (tag,name) IN (SELECT tag,name FROM item_tags WHERE item_id=old.id);
  UPDATE app_counts SET n=n-1 WHERE in_trash=old.in_trash AND app IN (SELECT app FROM item_apps WHERE item_id=old.id);
  UPDATE source_counts SET n=n-1 WHERE in_trash=old.in_trash AND (source_key,name,has_bundle,bundle) IN
    (SELECT source_key,name,bundle_id IS NOT NULL,COALESCE(bundle_id,'') FROM item_sources WHERE item_id=old.id);
  UPDATE folder_counts SET n=n-1
    WHERE in_trash=old.in_trash AND folder_id IN (SELECT folder_id FROM item_folders WHERE item_id=old.id);
END;
CREATE TRIGGER IF NOT EXISTS items_facets_update AFTER UPDATE OF in_trash ON items
    WHEN old.in_trash IS NOT new.in_trash BEGIN
  UPDATE tag_counts SET n=n-1
    WHERE in_trash=old.in_trash AND (tag,name) IN (SELECT tag,name FROM item_tags WHERE item_id=new.id);
  INSERT INTO tag_counts(in_trash,tag,name,n) SELECT new.in_trash,tag,name,1 FROM item_tags WHERE item_id=new.id
    ON CONFLICT DO UPDATE SET n=n+1;
  UPDATE app_counts SET n=n-1 WHERE in_trash=old.in_trash AND app IN (SELECT app FROM item_apps WHERE item_id=new.id);
  INSERT INTO app_counts(in_trash,app,n) SELECT new.in_trash,app,1 FROM item_apps WHERE item_id=new.id
    ON CONFLICT DO UPDATE SET n=n+1;
  UPDATE source_counts SET n=n-1 WHERE in_trash=old.in_trash AND (source_key,name,has_bundle,bundle) IN
    (SELECT source_key,name,bundle_id IS NOT NULL,COALESCE(bundle_id,'') FROM item_sources WHERE item_id=new.id);
  INSERT INTO source_counts(in_trash,source_key,name,has_bundle,bundle,n)
    SELECT new.in_trash,source_key,name,bundle_id IS NOT NULL,COALESCE(bundle_id,''),1 FROM item_sources
    WHERE item_id=new.id ON CONFLICT DO UPDATE SET n=n+1;
  UPDATE folder_counts SET n=n-1
    WHERE in_trash=old.in_trash AND folder_id IN (SELECT folder_id FROM item_folders WHERE item_id=new.id);
  INSERT INTO folder_counts(folder_id,in_trash,n) SELECT folder_id,new.in_trash,1 FROM item_folders
    WHERE item_id=new.id ON CONFLICT DO UPDATE SET n=n+1;
END;
-- Words that many items hold, kept with the rowids of their items (both sides of the
-- trash) as bitmaps in chunks of 4,096 rowids, so that searching one needs no read of its
-- long list in the full-text index. The program's own writes keep them current while
-- search_term_writer.keeping is 1; any other write of an item (an older build's, or by
-- hand) and every deletion drops them, and the next search reads them again.
CREATE TABLE IF NOT EXISTS search_terms(term TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS search_term_rows(
  chunk INTEGER NOT NULL,
  term TEXT NOT NULL,
  bits BLOB NOT NULL,
  PRIMARY KEY(chunk, term)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS search_term_chunks ON search_term_rows(term, chunk);
CREATE TABLE IF NOT EXISTS search_term_writer(id INTEGER PRIMARY KEY CHECK(id=1), keeping INTEGER NOT NULL);
INSERT OR IGNORE INTO search_term_writer(id,keeping) VALUES(1,0);
CREATE TRIGGER IF NOT EXISTS items_terms_insert AFTER INSERT ON items
    WHEN (SELECT keeping FROM search_term_writer) IS NOT 1 BEGIN
  DELETE FROM search_term_rows;
  DELETE FROM search_terms;
END;
CREATE TRIGGER IF NOT EXISTS items_terms_update AFTER UPDATE OF revision_id ON items
    WHEN (SELECT keeping FROM search_term_writer) IS NOT 1 BEGIN
  DELETE FROM search_term_rows;
  DELETE FROM search_terms;
END;
CREATE TRIGGER IF NOT EXISTS items_terms_delete AFTER DELETE ON items BEGIN
  DELETE FROM search_term_rows;
  DELETE FROM search_terms;
END;
-- The number of items when the common words were last looked for (CommonWords);
-- any write of an item that drops the kept words drops it too.
CREATE TABLE IF NOT EXISTS search_term_scan(id INTEGER PRIMARY KEY CHECK(id=1), items INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS items_scan_insert AFTER INSERT ON items
    WHEN (SELECT keeping FROM search_term_writer) IS NOT 1 BEGIN
  DELETE FROM search_term_scan;
END;
CREATE TRIGGER IF NOT EXISTS items_scan_update AFTER UPDATE OF revision_id ON items
    WHEN (SELECT keeping FROM search_term_writer) IS NOT 1 BEGIN
  DELETE FROM search_term_scan;
END;
CREATE TRIGGER IF NOT EXISTS items_scan_delete AFTER DELETE ON items BEGIN
  DELETE FROM search_term_scan;
END;
)sql";

// Membership rows written before they carried their item's rowid (the rowid of its items
// and full-text rows) learn it in place, and the indexes that list members are made
// again to carry it; the schema's version stays 6.
constexpr std::string_view kMembershipRowids = R"sql(
ALTER TABLE item_tags ADD COLUMN item_rowid INTEGER;
ALTER TABLE item_apps ADD COLUMN item_rowid INTEGER;
ALTER TABLE item_folders ADD COLUMN item_rowid INTEGER;
UPDATE item_tags SET item_rowid=(SELECT rowid FROM items WHERE id=item_id);
UPDATE item_apps SET item_rowid=(SELECT rowid FROM items WHERE id=item_id);
UPDATE item_folders SET item_rowid=(SELECT rowid FROM items WHERE id=item_id);
DROP INDEX IF EXISTS tags_lookup;
DROP INDEX IF EXISTS apps_lookup;
DROP INDEX IF EXISTS folder_items;
)sql";

// The kept counts and the statements that fill them from the rows of a catalogue
// written before they were kept.
struct KeptCounts {
  std::string_view table;
  std::string_view fill;
};
constexpr KeptCounts kKeptCounts[] = {
    {"item_kind_counts",
     "INSERT INTO item_kind_counts(in_trash,kind,n) SELECT in_trash,kind,COUNT(*) FROM items GROUP BY in_trash,kind"},
    {"tag_counts",
     "INSERT INTO tag_counts(in_trash,tag,name,n) SELECT i.in_trash,t.tag,t.name,COUNT(*) FROM item_tags t "
     "JOIN items i ON i.id=t.item_id GROUP BY 1,2,3"},
    {"app_counts",
     "INSERT INTO app_counts(in_trash,app,n) SELECT i.in_trash,a.app,COUNT(*) FROM item_apps a JOIN items i ON "
     "i.id=a.item_id GROUP BY 1,2"},
    {"source_counts",
     "INSERT INTO source_counts(in_trash,source_key,name,has_bundle,bundle,n) SELECT i.in_trash,s.source_key,s.name,"
     "s.bundle_id IS NOT NULL,COALESCE(s.bundle_id,''),COUNT(*) FROM item_sources s JOIN items i ON i.id=s.item_id "
     "GROUP BY 1,2,3,4,5"},
    {"folder_counts",
     "INSERT INTO folder_counts(folder_id,in_trash,n) SELECT f.folder_id,i.in_trash,COUNT(*) FROM item_folders f "
     "JOIN items i ON i.id=f.item_id GROUP BY 1,2"},
};

template <class T>
Result<T> check(sql::Result<T> r) {
  if (!r) return failure(db_error(r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

Result<std::int64_t> scalar_int(sql::Database& db, std::string_view text) {
  auto stmt = db.prepare(text);
  if (!stmt) return failure(db_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return failure(db_error(row.error()));
  return *row ? stmt->column_int(0) : 0;
}

std::string join_lines(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += '\n';
    out += pieces[i];
  }
  return out;
}

std::optional<std::int64_t> unix_ms(std::string_view text) {
  auto t = core::parse_rfc3339(text);
  if (!t) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(t->time_since_epoch()).count();
}

// ---- search terms ----------------------------------------------------------------------

// The connection's FTS5 interface, or none.
fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  return api;
}

// The tokens a term yields under the catalogue's tokenizer, folded as the index holds
// them. A term made only of punctuation yields none; as an FTS5 phrase it would match
// nothing at all.
class TokenProbe {
 public:
  explicit TokenProbe(sqlite3* db) : api_(fts5_of(db)) {
    if (!api_) return;
    void* user = nullptr;
    if (api_->xFindTokenizer(api_, "unicode61", &user, &module_) != SQLITE_OK) return;
    const char* args[] = {"remove_diacritics", "2"};
    if (module_.xCreate(user, args, 2, &tokenizer_) != SQLITE_OK) tokenizer_ = nullptr;
  }
  ~TokenProbe() {
    if (tokenizer_) module_.xDelete(tokenizer_);
  }
  TokenProbe(const TokenProbe&) = delete;
  TokenProbe& operator=(const TokenProbe&) = delete;

  // None when the tokenizer is not at hand.
  std::optional<std::vector<std::string>> tokens(std::string_view term) {
    if (!tokenizer_) return std::nullopt;
    std::vector<std::string> out;
    module_.xTokenize(tokenizer_, &out, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, term.data(),
                      static_cast<int>(term.size()), [](void* ctx, int, const char* token, int size, int, int) {
                        static_cast<std::vector<std::string>*>(ctx)->emplace_back(token,
                                                                                  static_cast<std::size_t>(size));
                        return SQLITE_OK;
                      });
    return out;
  }

  // The distinct tokens the index holds for a document's text; none when the tokenizer
  // is not at hand.
  std::optional<std::unordered_set<std::string>> document_tokens(std::string_view text) {
    if (!tokenizer_) return std::nullopt;
    std::unordered_set<std::string> out;
    module_.xTokenize(tokenizer_, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                      [](void* ctx, int, const char* token, int size, int, int) {
                        static_cast<std::unordered_set<std::string>*>(ctx)->emplace(token,
                                                                                    static_cast<std::size_t>(size));
                        return SQLITE_OK;
                      });
    return out;
  }

 private:
  fts5_api* api_ = nullptr;
  fts5_tokenizer module_{};
  Fts5Tokenizer* tokenizer_ = nullptr;
};

// Splits the trimmed text into terms (leading '#' removed, empty pieces dropped).
std::vector<std::string> search_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::string current;
  auto flush = [&] {
    std::size_t start = current.find_first_not_of('#');
    if (start != std::string::npos) terms.push_back(current.substr(start));
    current.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    // One UTF-8 scalar at a time; white space ends a piece.
    std::size_t len = 1;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    len = std::min(len, text.size() - i);
    std::string_view piece = text.substr(i, len);
    if (!has_non_space(piece)) {
      flush();
    } else {
      current += piece;
    }
    i += len;
  }
  flush();
  return terms;
}

std::string fts_string(std::string_view term, bool prefix = true) {
  std::string out = "\"";
  for (char c : term) {
    if (c == '"') out += '"';
    out += c;
  }
  out += prefix ? "\"*" : "\"";
  return out;
}

// Whether the index holds a term that begins with the token and is longer. A prefix
// phrase whose last token has no such term matches the same rows as the exact phrase,
// which FTS5 reads as one list instead of merging the lists of every term in the range.
// Tokens hold letters and digits only, all at or above byte 0x30, so the token followed
// by byte 0x01 sorts after the token and before every longer term: the first term from
// there tells (the lookup reads one entry whatever follows).
Result<bool> extended_in_index(sql::Database& db, const std::string& token) {
  if (token.empty()) return true;
  auto stmt = db.prepare("SELECT term FROM temp.item_search_terms WHERE term>=?1 LIMIT 1");
  if (!stmt) return failure(db_error(stmt.error()));
  stmt->bind(1, token + '\x01');
  auto row = stmt->step();
  if (!row) return failure(db_error(row.error()));
  return *row && stmt->column_text(0).starts_with(token);
}

// The number of characters of a UTF-8 token.
std::size_t characters(std::string_view token) {
  return static_cast<std::size_t>(
      std::count_if(token.begin(), token.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// ---- cursors ---------------------------------------------------------------------------

struct Cursor {
  std::string created_at;
  std::string sort_key;
  std::string id;
  std::string fingerprint;
  std::optional<std::int64_t> recent_since_ms;
};

core::json::Result<void> decode(const Value& v, Cursor& out) {
  return core::json::Fields("struct Cursor")
      .required("created_at", out.created_at)
      .required("sort_key", out.sort_key)
      .required("id", out.id)
      .required("fingerprint", out.fingerprint)
      .optional("recent_since_ms", out.recent_since_ms)
      .read(v);
}

std::string encode_cursor(const Cursor& c) {
  Value o = Value::object();
  o["created_at"] = c.created_at;
  o["sort_key"] = c.sort_key;
  o["id"] = c.id;
  o["fingerprint"] = c.fingerprint;
  o["recent_since_ms"] = c.recent_since_ms ? Value(*c.recent_since_ms) : Value(nullptr);
  std::string text = core::json::to_compact(o);
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char c2 : text) hex += fmt::format("{:02x}", c2);
  return hex;
}

Result<Cursor> decode_cursor(std::string_view hex) {
  auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (hex.size() > 12000 || hex.size() % 2 != 0 || !std::all_of(hex.begin(), hex.end(), is_hex)) {
    return fail_invalid("Invalid search cursor");
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  Cursor cursor;
  if (auto r = core::json::read(bytes, cursor); !r) return failure(json_error(r.error().message));
  return cursor;
}

// ---- full-text matches as a rowid set --------------------------------------------------

// The rowids of the full-text rows a search matches, ascending. A statement receives it
// as a bound pointer and tests membership with quorbit_rowset_has(?, i.rowid), so that
// the matches are read from the full-text index once and no match has to be joined to
// its item unless the statement visits that item anyway. Many matches also get a bitmap
// by rowid, so that a test costs one memory read.
struct RowSet {
  std::vector<std::int64_t> rowids;
  std::vector<std::uint64_t> bits;

  void index() {
    // Rowids grow with every item ever added; the bitmap is kept to a size that stays
    // small beside the matches themselves.
    if (rowids.empty() || rowids.front() < 0 || rowids.back() / 64 > static_cast<std::int64_t>(rowids.size()) * 8)
      return;
    bits.assign(static_cast<std::size_t>(rowids.back() / 64) + 1, 0);
    for (auto r : rowids) bits[static_cast<std::size_t>(r / 64)] |= std::uint64_t{1} << (r % 64);
  }
  bool has(std::int64_t rowid) const {
    if (bits.empty()) return std::binary_search(rowids.begin(), rowids.end(), rowid);
    if (rowid < 0 || static_cast<std::uint64_t>(rowid) / 64 >= bits.size()) return false;
    return (bits[static_cast<std::size_t>(rowid / 64)] >> (rowid % 64) & 1) != 0;
  }
};
constexpr const char* kRowSetType = "quorbit_rowset";
// Up to this many matches are listed for SQLite to start from.
constexpr std::size_t kListedMatches = 1000;

void rowset_has(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* set = static_cast<const RowSet*>(sqlite3_value_pointer(argv[0], kRowSetType));
  sqlite3_result_int(context, set && set->has(sqlite3_value_int64(argv[1])) ? 1 : 0);
}

// quorbit_rowset_collect(set, rowid), an aggregate: appends each rowid to the set. The
// matches of a common word are a large part of the library; gathered inside the
// statement they cost no return to the caller for every row.
void rowset_collect(sqlite3_context*, int, sqlite3_value** argv) {
  auto* set = static_cast<RowSet*>(sqlite3_value_pointer(argv[0], kRowSetType));
  if (set) set->rowids.push_back(sqlite3_value_int64(argv[1]));
}
void rowset_collected(sqlite3_context* context) { sqlite3_result_null(context); }

// The rowids a statement gathers with quorbit_rowset_collect(?1, …), ascending.
Result<std::vector<std::int64_t>> collected(sql::Database& db, std::string_view text, std::string_view match = {}) {
  auto stmt = db.prepare(text);
  if (!stmt) return failure(db_error(stmt.error()));
  RowSet set;
  stmt->bind_pointer(1, &set, kRowSetType);
  if (!match.empty()) stmt->bind(2, match);
  if (auto row = stmt->step(); !row) return failure(db_error(row.error()));
  if (!std::is_sorted(set.rowids.begin(), set.rowids.end())) std::sort(set.rowids.begin(), set.rowids.end());
  return std::move(set.rowids);
}

// quorbit_phrase_rowids(item_search, set), an FTS5 function: appends the rowid of every
// row that the search's single phrase matches to the set. Called on the first matching
// row, it walks the phrase's rows through FTS5 itself, a third faster than stepping a
// statement through them; the statement stops after that row.
void phrase_rowids(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                   sqlite3_value** argv) {
  auto* set = count == 1 ? static_cast<RowSet*>(sqlite3_value_pointer(argv[0], kRowSetType)) : nullptr;
  if (!set || api->xPhraseCount(fts) != 1) {
    sqlite3_result_error(context, "quorbit_phrase_rowids takes a rowid set and a search of one phrase", -1);
    return;
  }
  const int rc = api->xQueryPhrase(fts, 0, set, [](const Fts5ExtensionApi* each, Fts5Context* row, void* out) {
    static_cast<RowSet*>(out)->rowids.push_back(each->xRowid(row));
    return SQLITE_OK;
  });
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(context, rc);
    return;
  }
  sqlite3_result_null(context);
}

Result<void> register_phrase_rowids(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (!api || api->xCreateFunction(api, "quorbit_phrase_rowids", nullptr, phrase_rowids, nullptr) != SQLITE_OK)
    return failure(sqlite_error(sqlite3_errmsg(db)));
  return {};
}

// ---- kept words ------------------------------------------------------------------------
// Reading a word's rows out of the full-text index costs 40 to 80 ns a row: 4 to 8 ms for
// a word that every item of 100,000 holds, more than a whole page may take. A word or a
// prefix found in this many items is kept as a bitmap of its items' rowids
// (search_terms and search_term_rows), and every write of an item's text through the
// projector sets or clears its bit in each kept one. The common words and short prefixes
// are kept before anyone searches them (CommonWords); any other is kept once a
// search has read it.
constexpr std::size_t kKeptWordRows = 4096;
// At most this many words are kept; a further one replaces the word kept longest. The
// words that a share of 1/25 of the items hold number at most 25 times the distinct words
// of an item, so this leaves room for a library's common words and its searches.
constexpr std::int64_t kKeptWords = 4096;
// Rowids a bitmap chunk holds: 512 bytes, which a row of search_term_rows keeps in its
// page (1,024 took an overflow page of its own, written anew with each bit that changed).
constexpr std::int64_t kChunkRows = 4096;
constexpr std::size_t kChunkWords = kChunkRows / 64;
static_assert(std::endian::native == std::endian::little, "bitmap chunks are stored as little-endian words");

std::string chunk_blob(const std::uint64_t* words) {
  return {reinterpret_cast<const char*>(words), kChunkWords * sizeof(std::uint64_t)};
}

Result<bool> word_is_kept(sql::Database& db, const std::string& word) {
  auto kept = db.prepare("SELECT 1 FROM search_terms WHERE term=?1");
  if (!kept) return failure(db_error(kept.error()));
  kept->bind(1, word);
  auto found = kept->step();
  if (!found) return failure(db_error(found.error()));
  return *found;
}

// The rowids of a kept word's items, ascending; none when the word is not kept.
Result<std::optional<std::vector<std::int64_t>>> kept_word_rows(sql::Database& db, const std::string& word) {
  auto kept = word_is_kept(db, word);
  if (!kept) return std::unexpected(kept.error());
  if (!*kept) return std::optional<std::vector<std::int64_t>>{};
  auto stmt = db.prepare("SELECT chunk,bits FROM search_term_rows WHERE term=?1 ORDER BY chunk");
  if (!stmt) return failure(db_error(stmt.error()));
  stmt->bind(1, word);
  std::vector<std::int64_t> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    const std::int64_t base = stmt->column_int(0) * kChunkRows;
    const std::string bits = stmt->column_blob(1);
    for (std::size_t w = 0; w < std::min(kChunkWords, bits.size() / 8); ++w) {
      std::uint64_t word_bits = 0;
      std::memcpy(&word_bits, bits.data() + w * 8, 8);
      while (word_bits) {
        rows.push_back(base + static_cast<std::int64_t>(w * 64) + std::countr_zero(word_bits));
        word_bits &= word_bits - 1;
      }
    }
  }
  return std::optional<std::vector<std::int64_t>>(std::move(rows));
}

// Stores a word with its items' rowids (ascending), replacing the word kept longest when
// the table is full; inside the caller's transaction.
sql::Result<void> store_kept_word(sql::Database& db, const std::string& word, const std::vector<std::int64_t>& rows) {
  for (const char* text :
       {"DELETE FROM search_term_rows WHERE term IN (SELECT term FROM search_terms WHERE (SELECT COUNT(*) FROM "
        "search_terms)>=?1 ORDER BY rowid LIMIT 1)",
        "DELETE FROM search_terms WHERE rowid IN (SELECT rowid FROM search_terms WHERE (SELECT COUNT(*) FROM "
        "search_terms)>=?1 ORDER BY rowid LIMIT 1)"}) {
    auto evict = db.prepare(text);
    if (!evict) return std::unexpected(evict.error());
    evict->bind(1, kKeptWords);
    if (auto r = evict->run(); !r) return r;
  }
  auto term = db.prepare("INSERT OR IGNORE INTO search_terms(term) VALUES(?1)");
  if (!term) return std::unexpected(term.error());
  term->bind(1, word);
  if (auto r = term->run(); !r) return r;
  auto chunk = db.prepare("INSERT OR REPLACE INTO search_term_rows(chunk,term,bits) VALUES(?1,?2,?3)");
  if (!chunk) return std::unexpected(chunk.error());
  std::vector<std::uint64_t> bits(kChunkWords);
  for (std::size_t i = 0; i < rows.size();) {
    const std::int64_t n = rows[i] / kChunkRows;
    std::fill(bits.begin(), bits.end(), 0);
    for (; i < rows.size() && rows[i] / kChunkRows == n; ++i) {
      const std::int64_t at = rows[i] % kChunkRows;
      bits[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
    }
    chunk->bind(1, n).bind(2, word).bind_blob(3, chunk_blob(bits.data()));
    if (auto r = chunk->run(); !r) return r;
    chunk->reset();
  }
  return {};
}

// Keeps a word with its items' rowids (ascending). Best effort: a search goes on whether or
// not it could be kept, and it never waits for another connection's write.
void keep_word(sql::Database& db, const std::string& word, const std::vector<std::int64_t>& rows) {
  if (!sqlite3_get_autocommit(db.handle()) || rows.empty() || rows.front() < 0) return;
  sqlite3_busy_timeout(db.handle(), 0);
  auto stored = db.transaction([&] { return store_kept_word(db, word, rows); });
  sqlite3_busy_timeout(db.handle(), sql::kBusyTimeoutMs);
  (void)stored;
}

// The kept name of a type's items (no token holds a space).
constexpr std::string_view kTypeKey = "type ";

// The rowids of the items of a type, ascending; a type of many items is kept as a word
// is, so that a search within a type counts its matches without visiting its items.
Result<std::vector<std::int64_t>> type_rows(sql::Database& db, const std::string& kind) {
  const std::string key = std::string(kTypeKey) + kind;
  auto kept = kept_word_rows(db, key);
  if (!kept) return std::unexpected(kept.error());
  if (*kept) return std::move(**kept);
  auto rows = collected(db, "SELECT quorbit_rowset_collect(?1,rowid) FROM items WHERE kind=?2", kind);
  if (!rows) return std::unexpected(rows.error());
  if (rows->size() >= kKeptWordRows) keep_word(db, key, *rows);
  return rows;
}

// One term of a search as FTS5 reads it.
struct Phrase {
  std::string match;               // the FTS5 string: the term in quotes, an asterisk for a prefix
  std::optional<std::string> key;  // a term of one token: the name its rows are kept under
                                   // (the token, or the token and '*' for a prefix)
  bool one_list = false;           // FTS5 reads its rows as one list (an exact phrase, or a
                                   // prefix that the prefix index holds)
};

// The rows of the whole index (both sides of the trash) that a phrase matches, ascending.
Result<std::vector<std::int64_t>> phrase_rows(sql::Database& db, const Phrase& phrase) {
  return collected(db,
                   phrase.one_list
                       ? "SELECT quorbit_phrase_rowids(item_search,?1) FROM item_search WHERE item_search "
                         "MATCH ?2 LIMIT 1"
                       : "SELECT quorbit_rowset_collect(?1,rowid) FROM item_search WHERE item_search MATCH ?2",
                   phrase.match);
}

// The matches of one side of the trash. Each term of one token is taken on its own: a
// kept word's rows from its bitmap, another's read out of the index (and kept when many
// items hold it); the terms of several tokens are matched together by FTS5; the lists
// meet, smallest first. Every full-text row belongs to an item (a deleted item takes its
// row along); the trashed items are taken out of the matches or kept.
Result<RowSet> full_text_matches(sql::Database& db, const std::vector<Phrase>& phrases, std::int64_t trash) {
  std::vector<std::vector<std::int64_t>> lists;
  Phrase together;  // the terms of several tokens
  std::size_t joined = 0;
  for (const auto& phrase : phrases) {
    if (!phrase.key) {
      together.match += joined++ ? " AND " + phrase.match : phrase.match;
      together.one_list = joined == 1 && phrase.one_list;
      continue;
    }
    auto kept = kept_word_rows(db, *phrase.key);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) {
      lists.push_back(std::move(**kept));
      continue;
    }
    auto rows = phrase_rows(db, phrase);
    if (!rows) return std::unexpected(rows.error());
    if (rows->size() >= kKeptWordRows) keep_word(db, *phrase.key, *rows);
    lists.push_back(std::move(*rows));
  }
  if (joined) {
    auto rows = phrase_rows(db, together);
    if (!rows) return std::unexpected(rows.error());
    lists.push_back(std::move(*rows));
  }
  assert(!lists.empty());
  std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  std::vector<std::int64_t> all = std::move(lists.front()), both;
  for (std::size_t i = 1; i < lists.size() && !all.empty(); ++i) {
    both.clear();
    std::set_intersection(all.begin(), all.end(), lists[i].begin(), lists[i].end(), std::back_inserter(both));
    std::swap(all, both);
  }
  auto trashed = collected(db, "SELECT quorbit_rowset_collect(?1,rowid) FROM items WHERE in_trash=1");
  if (!trashed) return std::unexpected(trashed.error());
  RowSet set;
  set.rowids.reserve(trash ? std::min(all.size(), trashed->size()) : all.size());
  if (trash)
    std::set_intersection(all.begin(), all.end(), trashed->begin(), trashed->end(), std::back_inserter(set.rowids));
  else
    std::set_difference(all.begin(), all.end(), trashed->begin(), trashed->end(), std::back_inserter(set.rowids));
  if (set.rowids.size() > kListedMatches) set.index();
  return set;
}

// Binds a list of text, integer or rowid-set parameters in order.
using Param = std::variant<std::string, std::int64_t, const RowSet*>;

sql::Result<sql::Statement> prepare_bound(sql::Database& db, std::string_view text, const std::vector<Param>& params) {
  auto stmt = db.prepare(text);
  if (!stmt) return stmt;
  int index = 1;
  for (const auto& p : params) {
    if (auto* s = std::get_if<std::string>(&p)) {
      stmt->bind(index++, *s);
    } else if (auto* set = std::get_if<const RowSet*>(&p)) {
      stmt->bind_pointer(index++, *set, kRowSetType);
    } else {
      stmt->bind(index++, std::get<std::int64_t>(p));
    }
  }
  return stmt;
}

// Prepared statements of one projection pass, reused for every item in it.
class Projector {
 public:
  static Result<Projector> make(sql::Database& db) {
    Projector p;
    const char* texts[] = {
        "DELETE FROM item_search WHERE rowid IN (SELECT rowid FROM items WHERE id=?1)",
        "DELETE FROM item_search_trash WHERE rowid IN (SELECT rowid FROM items WHERE id=?1)",
        "DELETE FROM item_tags WHERE item_id=?1",
        "DELETE FROM item_apps WHERE item_id=?1",
        "DELETE FROM item_sources WHERE item_id=?1",
        "INSERT INTO items(id,revision_id,created_at,kind,in_trash,summary_json,title_key,source_key,captured_at_ms) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(id) DO UPDATE SET revision_id=excluded.revision_id,"
        "created_at=excluded.created_at,kind=excluded.kind,in_trash=excluded.in_trash,"
        "summary_json=excluded.summary_json,title_key=excluded.title_key,source_key=excluded.source_key,"
        "captured_at_ms=excluded.captured_at_ms RETURNING rowid",
        "INSERT INTO item_search(rowid,body) VALUES(?1,?2)",
        "INSERT INTO item_search_trash(rowid,body) VALUES(?1,?2)",
        "INSERT OR IGNORE INTO item_tags(item_id,tag,created_at,name,item_rowid) VALUES(?1,?2,?3,?4,?5)",
        "INSERT OR IGNORE INTO item_sources(item_id,source_key,name,bundle_id) VALUES(?1,?2,?3,?4)",
        "INSERT OR IGNORE INTO item_apps(item_id,app,created_at,item_rowid) VALUES(?1,?2,?3,?4)",
        // The kept words (kKeptWordList … kStoreChunk).
        "SELECT term FROM search_terms",
        "UPDATE search_term_writer SET keeping=?1",
        "SELECT bits FROM search_term_rows WHERE chunk=?1 AND term=?2",
        "INSERT OR REPLACE INTO search_term_rows(chunk,term,bits) VALUES(?1,?2,?3)",
        "SELECT i.kind,s.body FROM items i LEFT JOIN item_search s ON s.rowid=i.rowid WHERE i.id=?1",
    };
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      auto stmt = db.prepare(texts[i]);
      if (!stmt) return failure(db_error(stmt.error()));
      p.statements_[i] = std::move(*stmt);
    }
    p.db_ = &db;
    return p;
  }

  Result<void> upsert(const Item& item) {
    ItemSummary s = index::summary(item);
    std::string body = index::search_text(item);
    auto captured = unix_ms(item.context.captured_at);
    if (!captured) return fail_invalid("Invalid capture timestamp");
    auto run = [](sql::Statement& stmt) -> Result<void> {
      auto r = stmt.run();
      stmt.reset();
      if (!r) return failure(db_error(r.error()));
      return {};
    };
    auto kept = kept_words();
    if (!kept) return std::unexpected(kept.error());
    if ((*kept)->empty()) {
      auto written = write(item, s, body, *captured, run);
      if (!written) return std::unexpected(written.error());
      return {};
    }
    // What the item held before: the kept words it leaves or joins are those whose bit
    // changes.
    auto& before = statements_[kBefore];
    before.bind(1, item.id);
    auto old = before.step();
    if (!old) {
      before.reset();
      return failure(db_error(old.error()));
    }
    const std::string old_kind = *old ? before.column_text(0) : std::string();
    const std::string old_body = *old ? before.column_text(1) : std::string();
    before.reset();
    // The kept words stay while this write says it keeps them (the items' triggers drop
    // them on any other write).
    if (auto r = keeping(true); !r) return r;
    auto written = write(item, s, body, *captured, run);
    if (auto r = keeping(false); !r) return r;
    if (!written) return std::unexpected(written.error());
    return keep_bits(*written, old_body, old_kind, body, item.kind(), **kept);
  }

 private:
  // Writes the item's rows; answers its rowid.
  template <class Run>
  Result<std::int64_t> write(const Item& item, const ItemSummary& s, const std::string& body, std::int64_t captured,
                             Run run) {
    for (int i = 0; i < 5; ++i) {
      statements_[static_cast<std::size_t>(i)].bind(1, item.id);
      if (auto r = run(statements_[static_cast<std::size_t>(i)]); !r) return std::unexpected(r.error());
    }
    auto& insert = statements_[5];
    insert.bind(1, item.id)
        .bind(2, item.revision_id)
        .bind(3, item.created_at)
        .bind(4, item.kind())
        .bind(5, static_cast<std::int64_t>(item.trashed_at ? 1 : 0))
        .bind(6, core::json::to_compact(to_json(s)))
        .bind(7, tag_key(item.title))
        .bind(8, tag_key(s.source_app.value_or("")))
        .bind(9, captured);
    // The item's rowid, kept by an update, is the rowid of its full-text row and is
    // written into its membership rows.
    auto inserted = insert.step();
    const std::int64_t rowid = inserted && *inserted ? insert.column_int(0) : 0;
    if (inserted && *inserted) inserted = insert.step();
    insert.reset();
    if (!inserted) return failure(db_error(inserted.error()));
    statements_[6].bind(1, rowid).bind(2, body);
    if (auto r = run(statements_[6]); !r) return std::unexpected(r.error());
    if (item.trashed_at) {
      statements_[7].bind(1, rowid).bind(2, body);
      if (auto r = run(statements_[7]); !r) return std::unexpected(r.error());
    }
    for (const auto& name : item.visible_tags()) {
      statements_[8].bind(1, item.id).bind(2, tag_key(name)).bind(3, item.created_at).bind(4, name).bind(5, rowid);
      if (auto r = run(statements_[8]); !r) return std::unexpected(r.error());
    }
    for (const auto& source : item.context.sources) {
      if (sources::is_system_overlay_source(source.app, source.bundle_id)) continue;
      bool usable_bundle = source.bundle_id && has_non_space(*source.bundle_id);
      if (has_non_space(source.app)) {
        statements_[9]
            .bind(1, item.id)
            .bind(2, tag_key(usable_bundle ? *source.bundle_id : source.app))
            .bind(3, source.app)
            .bind(4, source.bundle_id);
        if (auto r = run(statements_[9]); !r) return std::unexpected(r.error());
      }
      statements_[10].bind(1, item.id).bind(2, tag_key(source.app)).bind(3, item.created_at).bind(4, rowid);
      if (auto r = run(statements_[10]); !r) return std::unexpected(r.error());
      if (source.bundle_id) {
        statements_[10].bind(1, item.id).bind(2, tag_key(*source.bundle_id)).bind(3, item.created_at).bind(4, rowid);
        if (auto r = run(statements_[10]); !r) return std::unexpected(r.error());
      }
    }
    return rowid;
  }

  static constexpr std::size_t kKeptWordList = 11, kKeeping = 12, kReadChunk = 13, kStoreChunk = 14, kBefore = 15;

  // The kept names, read once for this projector's writes (none keeps a word meanwhile).
  Result<const std::unordered_set<std::string>*> kept_words() {
    if (kept_) return &*kept_;
    auto& stmt = statements_[kKeptWordList];
    std::unordered_set<std::string> words;
    for (;;) {
      auto row = stmt.step();
      if (!row || !*row) stmt.reset();
      if (!row) return failure(db_error(row.error()));
      if (!*row) break;
      words.insert(stmt.column_text(0));
    }
    kept_ = std::move(words);
    return &*kept_;
  }

  Result<void> keeping(bool on) {
    auto& stmt = statements_[kKeeping];
    stmt.bind(1, static_cast<std::int64_t>(on ? 1 : 0));
    auto r = stmt.run();
    stmt.reset();
    if (!r) return failure(db_error(r.error()));
    return {};
  }

  // The kept names that a text of these tokens, of this kind, belongs to: its words, the
  // beginnings of its words, its type.
  static std::unordered_set<std::string> held(const std::unordered_set<std::string>& tokens, std::string_view kind,
                                              const std::unordered_set<std::string>& kept) {
    std::unordered_set<std::string> out;
    std::string name;
    for (const auto& token : tokens) {
      if (kept.contains(token)) out.insert(token);
      for (std::size_t end = 1; end <= token.size(); ++end) {
        if (end < token.size() && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) continue;
        name.assign(token, 0, end);
        name += '*';
        if (kept.contains(name)) out.insert(name);
      }
    }
    if (!kind.empty() && kept.contains(std::string(kTypeKey) + std::string(kind)))
      out.insert(std::string(kTypeKey) + std::string(kind));
    return out;
  }

  // Flips the item's bit in each kept name it joins or leaves. Its bits before are those
  // of its text and kind before: every write of an item goes through here, and a word is
  // kept from the index itself.
  Result<void> keep_bits(std::int64_t rowid, const std::string& old_body, std::string_view old_kind,
                         const std::string& body, std::string_view kind, const std::unordered_set<std::string>& kept) {
    if (!probe_) probe_ = std::make_unique<TokenProbe>(db_->handle());
    auto old_tokens = probe_->document_tokens(old_body);
    auto tokens = probe_->document_tokens(body);
    if (!tokens || !old_tokens) {
      // Without the tokenizer the words cannot be kept current: they go.
      if (auto r = db_->exec("DELETE FROM search_term_rows; DELETE FROM search_terms;"); !r)
        return failure(db_error(r.error()));
      kept_.reset();
      return {};
    }
    auto was = held(*old_tokens, old_kind, kept);
    auto is = held(*tokens, kind, kept);
    std::vector<std::string> changed;
    for (const auto& name : was)
      if (!is.contains(name)) changed.push_back(name);
    for (const auto& name : is)
      if (!was.contains(name)) changed.push_back(name);
    const std::int64_t chunk = rowid / kChunkRows, at = rowid % kChunkRows;
    const std::size_t byte = static_cast<std::size_t>(at / 8);
    const auto bit = static_cast<unsigned char>(1u << (at % 8));
    auto& read = statements_[kReadChunk];
    auto& store = statements_[kStoreChunk];
    for (const auto& name : changed) {
      read.bind(1, chunk).bind(2, name);
      auto row = read.step();
      std::string bits = row && *row ? read.column_blob(0) : std::string();
      read.reset();
      if (!row) return failure(db_error(row.error()));
      bits.resize(kChunkWords * sizeof(std::uint64_t), '\0');
      bits[byte] = static_cast<char>(static_cast<unsigned char>(bits[byte]) ^ bit);
      store.bind(1, chunk).bind(2, name).bind_blob(3, bits);
      auto r = store.run();
      store.reset();
      if (!r) return failure(db_error(r.error()));
    }
    return {};
  }

  sql::Database* db_ = nullptr;
  std::unique_ptr<TokenProbe> probe_;
  std::array<sql::Statement, 16> statements_;
  std::optional<std::unordered_set<std::string>> kept_;
};

}  // namespace

Error db_error(const sql::DbError& error) {
  std::string_view text = error.message;
  if (text.starts_with("SQLite error: ")) text.remove_prefix(14);
  return sqlite_error(text);
}

namespace {

Result<sql::Database> open_catalog(const fs::path& path, bool* damaged, bool exclusive) {
  if (damaged) *damaged = false;
  auto note = [&](const sql::DbError& e) {
    if (damaged) *damaged = e.is_corrupt();
    return failure(db_error(e));
  };
  auto db = sql::Database::open(path);
  if (!db) return note(db.error());
  // Set before the first read: the write-ahead log's index then lives in this
  // connection's memory instead of the shared-memory file.
  if (exclusive) {
    if (auto r = db->exec("PRAGMA locking_mode=EXCLUSIVE"); !r) return note(r.error());
  }
  if (sqlite3_create_function_v2(db->handle(), "quorbit_rowset_has", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                 rowset_has, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db->handle(), "quorbit_rowset_collect", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                 nullptr, rowset_collect, rowset_collected, nullptr) != SQLITE_OK) {
    return failure(sqlite_error(sqlite3_errmsg(db->handle())));
  }
  auto version_stmt = db->prepare("PRAGMA user_version");
  if (!version_stmt) return note(version_stmt.error());
  auto row = version_stmt->step();
  // The shared-memory file of the write-ahead log needs room of its own; on a full disk
  // it cannot grow, and the catalogue opens with that index in memory instead. The
  // library is this process's alone (its lock), so no other connection shares the
  // catalogue. Only then: the shared file is what lets a crashed run's log be read back
  // by the next without a rebuild.
  if (!row && row.error().is_full() && !exclusive) {
    version_stmt = sql::Statement();
    db->close();
    return open_catalog(path, damaged, true);
  }
  if (!row) return note(row.error());
  std::int64_t version = *row ? version_stmt->column_int(0) : 0;
  version_stmt = sql::Statement();
  if (version > kCatalogVersion) {
    db->close();
    return failure(unsupported_version(static_cast<std::uint64_t>(version)));
  }
  // A search reads much of the full-text index: 32 MiB of page cache keep it (a 100,000
  // item library's) in memory between keystrokes instead of reading it again each time.
  if (auto r = db->exec(
          "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-32768; "
          "PRAGMA secure_delete=ON;");
      !r) {
    return note(r.error());
  }
  if (auto r = index::initialize(*db); !r) return std::unexpected(r.error());
  // The index's terms, for telling a prefix that only its own term holds, and the number
  // of rows that hold each term, for finding the common words (temp: the connection's,
  // not the file's).
  if (auto r = db->exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.item_search_terms USING "
                        "fts5vocab(main,item_search,instance); CREATE VIRTUAL TABLE IF NOT EXISTS "
                        "temp.item_search_docs USING fts5vocab(main,item_search,row);");
      !r) {
    return note(r.error());
  }
  if (auto r = register_phrase_rowids(db->handle()); !r) return std::unexpected(r.error());
  return std::move(*db);
}

}  // namespace

Result<sql::Database> open_catalog(const fs::path& path, bool* damaged) { return open_catalog(path, damaged, false); }

Result<void> index::initialize(sql::Database& db) {
  auto version = scalar_int(db, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return failure(db_error(r.error()));
  auto body = [&]() -> sql::Result<void> {
    if (*version == kCatalogVersion) {
      auto stmt = db.prepare(
          "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name='item_tags') AND NOT EXISTS(SELECT 1 FROM "
          "pragma_table_info('item_tags') WHERE name='item_rowid')");
      if (!stmt) return std::unexpected(stmt.error());
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      const bool without_rowids = *row && stmt->column_int(0) != 0;
      stmt = sql::Statement();
      if (without_rowids) {
        if (auto r = db.exec(kMembershipRowids); !r) return r;
      }
      // Folder memberships written before they carried their item's creation time learn
      // it in place.
      stmt = db.prepare(
          "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name='item_folders') AND NOT EXISTS(SELECT 1 FROM "
          "pragma_table_info('item_folders') WHERE name='created_at')");
      if (!stmt) return std::unexpected(stmt.error());
      row = stmt->step();
      if (!row) return std::unexpected(row.error());
      const bool without_times = *row && stmt->column_int(0) != 0;
      stmt = sql::Statement();
      if (without_times) {
        if (auto r = db.exec("ALTER TABLE item_folders ADD COLUMN created_at TEXT; UPDATE item_folders SET "
                             "created_at=(SELECT created_at FROM items WHERE id=item_id);");
            !r)
          return r;
      }
    } else if (*version < kCatalogVersion) {
      if (auto r = db.exec("DROP TABLE IF EXISTS item_folders; DROP TABLE IF EXISTS folders; "
                           "DROP TABLE IF EXISTS item_tags; DROP TABLE IF EXISTS item_apps; "
                           "DROP TABLE IF EXISTS item_sources; DROP TABLE IF EXISTS item_search; DROP TABLE IF EXISTS "
                           "item_search_trash; "
                           "DROP TABLE IF EXISTS items; DROP TABLE IF EXISTS index_state; "
                           "DROP TABLE IF EXISTS import_added;");
          !r) {
        return r;
      }
    }
    // The counts of a catalogue written before they were kept start from its rows.
    std::vector<std::string_view> fills;
    for (const auto& kept : kKeptCounts) {
      auto stmt = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name=?1");
      if (!stmt) return std::unexpected(stmt.error());
      stmt->bind(1, kept.table);
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row || stmt->column_int(0) == 0) fills.push_back(kept.fill);
    }
    auto trash_text = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name='item_search_trash'");
    if (!trash_text) return std::unexpected(trash_text.error());
    auto had = trash_text->step();
    if (!had) return std::unexpected(had.error());
    const bool without_trash_text = !*had || trash_text->column_int(0) == 0;
    trash_text = sql::Statement();
    if (without_trash_text) {
      if (auto r = db.exec("DROP TRIGGER IF EXISTS items_search_cleanup"); !r) return r;
    }
    if (auto r = db.exec(kSchema); !r) return r;
    if (without_trash_text) {
      // The trashed items' search text, copied from the full index, and the search text of
      // each side kept out of the file once it is replaced.
      if (auto r =
              db.exec("INSERT INTO item_search_trash(item_search_trash, rank) VALUES('secure-delete', 1); INSERT INTO "
                      "item_search_trash(rowid,body) SELECT s.rowid,s.body FROM item_search s WHERE s.rowid IN (SELECT "
                      "rowid FROM items WHERE in_trash=1);");
          !r) {
        return r;
      }
    }
    // Search text that is replaced leaves the index itself, not only a deletion mark
    // beside it: the text of a picture the user redacted must not stay in the file. A
    // catalogue written before is merged once, which drops what it still holds.
    auto secure = db.prepare("SELECT COUNT(*) FROM item_search_config WHERE k='secure-delete' AND v=1");
    if (!secure) return std::unexpected(secure.error());
    auto set = secure->step();
    if (!set) return std::unexpected(set.error());
    const bool secure_delete = *set && secure->column_int(0) > 0;
    secure = sql::Statement();
    if (!secure_delete) {
      if (auto r = db.exec("INSERT INTO item_search(item_search, rank) VALUES('secure-delete', 1); "
                           "INSERT INTO item_search(item_search) VALUES('optimize');");
          !r) {
        return r;
      }
    }
    for (auto fill : fills) {
      if (auto r = db.exec(fill); !r) return r;
    }
    // Kept words written in chunks of another size are dropped, and looked for again.
    auto chunks = db.prepare("SELECT length(bits) FROM search_term_rows LIMIT 1");
    if (!chunks) return std::unexpected(chunks.error());
    auto first = chunks->step();
    if (!first) return std::unexpected(first.error());
    const bool other_size =
        *first && chunks->column_int(0) != static_cast<std::int64_t>(kChunkWords * sizeof(std::uint64_t));
    chunks = sql::Statement();
    if (other_size) {
      if (auto r = db.exec("DELETE FROM search_term_rows; DELETE FROM search_terms; DELETE FROM search_term_scan;"); !r)
        return r;
    }
    // Set only when it changes: setting it writes the file's header even when the value
    // stays, and a catalogue that is already current opens without writing (on a full
    // disk it could not).
    if (*version != kCatalogVersion) {
      if (auto r = db.exec(fmt::format("PRAGMA user_version={}", kCatalogVersion)); !r) return r;
    }
    return db.exec("COMMIT");
  };
  if (auto r = body(); !r) {
    (void)db.exec("ROLLBACK");
    return failure(db_error(r.error()));
  }
  return {};
}

ItemSummary index::summary(const Item& item) {
  ItemSummary s;
  s.id = item.id;
  s.revision_id = item.revision_id;
  s.title = item.title;
  s.kind = std::string(item.kind());
  s.created_at = item.created_at;
  s.trashed_at = item.trashed_at;
  s.tags = item.visible_tags();
  std::string_view excerpt = item.context.ocr_text;
  if (has_non_space(item.note)) {
    excerpt = item.note;
  } else if (auto* b = std::get_if<BookmarkPayload>(&item.payload.value)) {
    excerpt = b->url;
  } else if (auto* t = std::get_if<TextPayload>(&item.payload.value)) {
    excerpt = t->text;
  }
  s.excerpt = char_prefix(excerpt, 240);
  for (const auto& source : item.context.sources) {
    if (!sources::is_system_overlay_source(source.app, source.bundle_id)) {
      s.source_app = source.app;
      break;
    }
  }
  if (auto* c = std::get_if<ColorPayload>(&item.payload.value)) s.color = c->hex;
  const Asset* picture = nullptr;
  if (auto* v = std::get_if<VideoPayload>(&item.payload.value)) {
    s.duration_seconds = v->duration_seconds;
    picture = &v->poster;
  } else if (auto* i = std::get_if<ImagePayload>(&item.payload.value)) {
    picture = &i->asset;
  } else if (auto* b = std::get_if<BookmarkPayload>(&item.payload.value)) {
    picture = &b->asset;
  }
  if (picture) {
    s.width = picture->width;
    s.height = picture->height;
  }
  return s;
}

std::string index::search_text(const Item& item) {
  std::vector<std::string_view> pieces{item.title, item.note, item.context.ocr_text, item.context.capture_mode};
  if (std::holds_alternative<ImagePayload>(item.payload.value) && item.context.capture_mode == "scrolling") {
    pieces.emplace_back("full-page");
  }
  for (const auto& source : item.context.sources) {
    if (sources::is_system_overlay_source(source.app, source.bundle_id)) continue;
    pieces.emplace_back(source.app);
    pieces.emplace_back(source.window_title);
    if (source.url) pieces.emplace_back(*source.url);
    if (source.bundle_id) pieces.emplace_back(*source.bundle_id);
    for (const auto& element : source.elements) pieces.emplace_back(element.text);
  }
  for (const auto& tag : item.tags) {
    if (!tag.suppressed) pieces.emplace_back(tag.name);
  }
  if (auto* b = std::get_if<BookmarkPayload>(&item.payload.value)) pieces.emplace_back(b->url);
  if (auto* t = std::get_if<TextPayload>(&item.payload.value)) pieces.emplace_back(t->text);
  if (auto* c = std::get_if<ColorPayload>(&item.payload.value)) pieces.emplace_back(c->hex);
  return join_lines(pieces);
}

Result<void> index::upsert(sql::Database& db, const Item& item) {
  auto projector = Projector::make(db);
  if (!projector) return std::unexpected(projector.error());
  return projector->upsert(item);
}

Result<void> index::forget(sql::Database& db, const fs::path& root, const std::vector<std::string>& item_ids) {
  auto registry = folders::read_registry(root);
  if (!registry) return std::unexpected(registry.error());
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return failure(db_error(r.error()));
  auto body = [&]() -> Result<void> {
    // The items' tags, sources, folder memberships, search text and counts go with
    // their rows (foreign keys and the schema's triggers).
    auto remove = db.prepare("DELETE FROM items WHERE id=?1");
    if (!remove) return failure(db_error(remove.error()));
    for (const auto& id : item_ids) {
      remove->reset();
      remove->bind(1, id);
      if (auto r = remove->run(); !r) return failure(db_error(r.error()));
    }
    remove = sql::Statement();
    if (auto r = folders::project(db, *registry); !r) return r;
    return check(db.exec("COMMIT"));
  };
  if (auto r = body(); !r) {
    (void)db.exec("ROLLBACK");
    return r;
  }
  return {};
}

Result<Item> index::read_item_at(const fs::path& root, const fs::path& path) {
  auto item = read_versioned<Item>(path);
  if (!item) return item;
  if (auto r = validate_item(*item); !r) return std::unexpected(r.error());
  if (root / item_relative_path(item->id) != path) {
    return fail_invalid(fmt::format("Item is stored at an unexpected path: {}", path.string()));
  }
  return item;
}

Result<index::RebuildResult> index::rebuild(sql::Database& db, const fs::path& root, std::string_view library_id) {
  auto paths = archive::item_paths(root);
  if (!paths) return std::unexpected(paths.error());
  auto registry = folders::read_registry(root);
  if (!registry) return std::unexpected(registry.error());
  RebuildResult result;
  // Check pass: an unreadable or invalid item file is left out and reported, so that
  // one bad file never keeps the whole library closed.
  std::vector<fs::path> good;
  good.reserve(paths->size());
  for (const auto& path : *paths) {
    auto item = read_item_at(root, path);
    if (item) {
      good.push_back(path);
    } else {
      std::fprintf(stderr, "Could not index the library item file %s: %s\n", path.c_str(),
                   item.error().message.c_str());
      result.skipped.push_back({path, item.error()});
    }
  }
  auto clear = db.transaction([&] {
    return db.exec(
        "DELETE FROM item_folders; DELETE FROM folders; DELETE FROM item_tags; DELETE FROM item_apps; "
        "DELETE FROM item_sources; DELETE FROM item_search; DELETE FROM item_search_trash; DELETE FROM items; DELETE "
        "FROM search_term_rows; DELETE FROM search_terms; DELETE FROM search_term_scan; DELETE "
        "FROM index_state; "
        "DELETE FROM item_kind_counts; DELETE FROM tag_counts; DELETE FROM app_counts; DELETE FROM source_counts; "
        "DELETE FROM folder_counts;");
  });
  if (!clear) return failure(db_error(clear.error()));
  constexpr std::size_t kBatch = 500;
  for (std::size_t start = 0; start < good.size(); start += kBatch) {
    if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return failure(db_error(r.error()));
    auto batch = [&]() -> Result<void> {
      auto projector = Projector::make(db);
      if (!projector) return std::unexpected(projector.error());
      for (std::size_t i = start; i < std::min(good.size(), start + kBatch); ++i) {
        auto item = read_item_at(root, good[i]);
        if (!item) {
          // Changed since the check pass: leave it out as well.
          std::fprintf(stderr, "Could not index the library item file %s: %s\n", good[i].c_str(),
                       item.error().message.c_str());
          result.skipped.push_back({good[i], item.error()});
          continue;
        }
        if (auto r = projector->upsert(*item); !r) return r;
        ++result.count;
      }
      return check(db.exec("COMMIT"));
    };
    if (auto r = batch(); !r) {
      (void)db.exec("ROLLBACK");
      return std::unexpected(r.error());
    }
  }
  if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return failure(db_error(r.error()));
  if (auto r = folders::project(db, *registry); !r) {
    (void)db.exec("ROLLBACK");
    return std::unexpected(r.error());
  }
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");
    return failure(db_error(r.error()));
  }
  for (auto [key, value] : {std::pair<std::string_view, std::string_view>{"library_id", library_id},
                            std::pair<std::string_view, std::string_view>{"summary_version", "2"}}) {
    auto stmt = db.prepare("INSERT OR REPLACE INTO index_state(key,value) VALUES(?1,?2)");
    if (!stmt) return failure(db_error(stmt.error()));
    stmt->bind(1, key).bind(2, value);
    if (auto r = stmt->run(); !r) return failure(db_error(r.error()));
  }
  if (auto r = db.exec("INSERT INTO item_search(item_search) VALUES('optimize'); INSERT INTO "
                       "item_search_trash(item_search_trash) VALUES('optimize'); PRAGMA optimize;");
      !r) {
    return failure(db_error(r.error()));
  }
  return result;
}

Result<void> index::project_imports(sql::Database& db, const std::vector<std::pair<std::string, std::string>>& added,
                                    std::string_view fingerprint, bool whole) {
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return failure(db_error(r.error()));
  auto body = [&]() -> sql::Result<void> {
    if (whole) {
      if (auto r = db.exec("DELETE FROM import_added"); !r) return r;
    }
    auto insert = db.prepare("INSERT OR REPLACE INTO import_added(item_id,added_at) VALUES(?1,?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& [id, at] : added) {
      insert->reset();
      insert->bind(1, id).bind(2, at);
      if (auto r = insert->run(); !r) return r;
    }
    auto state = db.prepare("INSERT OR REPLACE INTO index_state(key,value) VALUES('imports_digest',?1)");
    if (!state) return std::unexpected(state.error());
    state->bind(1, fingerprint);
    if (auto r = state->run(); !r) return r;
    return db.exec("COMMIT");
  };
  if (auto r = body(); !r) {
    (void)db.exec("ROLLBACK");
    return failure(db_error(r.error()));
  }
  return {};
}

Result<std::optional<std::string>> index::imports_digest(sql::Database& db) {
  auto stmt = db.prepare("SELECT value FROM index_state WHERE key='imports_digest'");
  if (!stmt) return failure(db_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return failure(db_error(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->column_text(0)};
}

std::string index::timestamp_ms(std::int64_t ms) {
  // The calendar range of the date library: years 0001 to 9999 are enough for us.
  constexpr std::int64_t kMin = -62135596800000;  // 0001-01-01
  constexpr std::int64_t kMax = 253402300799999;  // 9999-12-31T23:59:59.999
  if (ms < kMin || ms > kMax) ms = 0;
  return core::format_rfc3339(core::SystemTime{std::chrono::milliseconds(ms)});
}

Result<std::optional<index::CommonWords>> index::CommonWords::start(sql::Database& db, bool force) {
  if (!sqlite3_get_autocommit(db.handle())) return std::optional<CommonWords>{};
  auto items = scalar_int(db, "SELECT COALESCE(SUM(n),0) FROM item_kind_counts");
  if (!items) return std::unexpected(items.error());
  auto last = db.prepare("SELECT items FROM search_term_scan WHERE id=1");
  if (!last) return failure(db_error(last.error()));
  auto row = last->step();
  if (!row) return failure(db_error(row.error()));
  const std::int64_t scanned = *row ? last->column_int(0) : -1;
  last = sql::Statement();
  const auto rows = static_cast<std::int64_t>(kKeptWordRows);
  // Again when the library has grown by an eighth (at least by the kept size) since: a
  // word that became common meanwhile holds at most that many more items when it is
  // first searched.
  if (*items < rows || (!force && scanned >= 0 && *items < scanned + std::max(rows, scanned / 8)))
    return std::optional<CommonWords>{};
  CommonWords look;
  look.items_ = *items;
  return std::optional<CommonWords>(std::move(look));
}

// Terms listed a step, and the time a step keeps words for (at least one word).
constexpr std::int64_t kTermsPerStep = 2000;
constexpr auto kKeepingPerStep = std::chrono::milliseconds(8);

Result<bool> index::CommonWords::step(sql::Database& db) {
  if (!sqlite3_get_autocommit(db.handle())) return false;
  if (!listed_) {
    // The words of the index that many items hold, and the beginnings of one to three
    // characters (those the prefix index lists) whose words together do. A word that a
    // longer one extends is searched as a prefix, so it is kept as one. The index lists
    // its terms in order: the words that begin with a term follow it.
    auto terms = db.prepare("SELECT term,doc FROM temp.item_search_docs WHERE term>?1 ORDER BY term LIMIT ?2");
    if (!terms) return failure(db_error(terms.error()));
    terms->bind(1, after_).bind(2, kTermsPerStep);
    std::int64_t listed = 0;
    for (;;) {
      auto next = terms->step();
      if (!next) return failure(db_error(next.error()));
      if (!*next) break;
      ++listed;
      const std::string term = terms->column_text(0);
      if (held_) {
        if (term.size() > held_->key.size() && term.starts_with(held_->key)) held_->key += '*';
        candidates_.push_back(std::move(*held_));
        held_.reset();
      }
      const auto doc = static_cast<std::uint64_t>(terms->column_int(1));
      if (doc >= kKeptWordRows) held_ = Candidate{doc, term};
      std::size_t end = 0;
      for (int length = 1; length <= 3 && end < term.size(); ++length) {
        ++end;
        while (end < term.size() && (static_cast<unsigned char>(term[end]) & 0xC0) == 0x80) ++end;
        auto& beginning = beginnings_[term.substr(0, end)];
        beginning.first += doc;
        beginning.second = beginning.second || end < term.size();
      }
      after_ = term;
    }
    if (listed == kTermsPerStep) return false;
    if (held_) candidates_.push_back(std::move(*held_));
    held_.reset();
    for (const auto& [text, beginning] : beginnings_)
      if (beginning.second && beginning.first >= kKeptWordRows) candidates_.push_back({beginning.first, text + '*'});
    beginnings_.clear();
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
      return a.rows != b.rows ? a.rows > b.rows : a.key < b.key;
    });
    if (candidates_.size() > static_cast<std::size_t>(kKeptWords))
      candidates_.resize(static_cast<std::size_t>(kKeptWords));
    listed_ = true;
    return false;
  }
  // Each word's rows are read and stored in one transaction, so a write between steps
  // finds it kept and keeps it current.
  bool done = false;
  auto stored = db.transaction([&]() -> sql::Result<void> {
    const auto until = std::chrono::steady_clock::now() + kKeepingPerStep;
    for (bool computed = false; next_ < candidates_.size() && (!computed || std::chrono::steady_clock::now() < until);
         ++next_) {
      const auto& candidate = candidates_[next_];
      auto kept = word_is_kept(db, candidate.key);
      if (!kept) return std::unexpected(sql::DbError{SQLITE_ERROR, kept.error().message});
      if (*kept) continue;
      computed = true;
      const bool prefix = candidate.key.ends_with('*');
      const std::string token = prefix ? candidate.key.substr(0, candidate.key.size() - 1) : candidate.key;
      auto found = phrase_rows(db, Phrase{fts_string(token, prefix), candidate.key, !prefix || characters(token) <= 3});
      if (!found) return std::unexpected(sql::DbError{SQLITE_ERROR, found.error().message});
      if (found->size() < kKeptWordRows || found->front() < 0) continue;
      if (auto r = store_kept_word(db, candidate.key, *found); !r) return r;
    }
    if (next_ < candidates_.size()) return {};
    done = true;
    auto record = db.prepare("INSERT OR REPLACE INTO search_term_scan(id,items) VALUES(1,?1)");
    if (!record) return std::unexpected(record.error());
    record->bind(1, items_);
    return record->run();
  });
  if (!stored) return failure(db_error(stored.error()));
  return done;
}

Result<void> index::keep_common_words(sql::Database& db, bool force) {
  auto look = CommonWords::start(db, force);
  if (!look) return std::unexpected(look.error());
  if (!*look) return {};
  for (;;) {
    auto done = (*look)->step(db);
    if (!done) return std::unexpected(done.error());
    if (*done) return {};
  }
}

std::int64_t index::recent_since(const core::Clock& clock) {
  auto now_ms = std::chrono::floor<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  return now_ms - 604'800'000;
}

Result<Page> index::query(sql::Database& db, const Query& input,
                          const std::optional<std::vector<std::string>>& import_ids, const core::Clock& clock) {
  // 1. Folder.
  if (input.folder_id) {
    if (auto r = valid_id(*input.folder_id); !r) return std::unexpected(r.error());
    auto stmt = db.prepare("SELECT EXISTS(SELECT 1 FROM folders WHERE id=?1)");
    if (!stmt) return failure(db_error(stmt.error()));
    stmt->bind(1, *input.folder_id);
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row || stmt->column_int(0) == 0) return fail_invalid("Folder was not found");
  }
  // 2-4. Limits, kind, tags.
  std::uint32_t limit = input.limit == 0 ? 50 : input.limit;
  if (limit > 200 || input.text.size() > 2000 || input.tags.size() > 100 || (input.app && input.app->size() > 1000)) {
    return fail_invalid("Search exceeds its supported limits");
  }
  static constexpr std::string_view kKinds[] = {"text", "image", "color", "video", "bookmark", "full_page"};
  if (input.kind && std::find(std::begin(kKinds), std::end(kKinds), *input.kind) == std::end(kKinds)) {
    return fail_invalid("Unknown library item type");
  }
  if (auto r = validate_edit("", 0, input.tags); !r) return std::unexpected(r.error());

  // 5-6. Normalised query and its fingerprint.
  Query q = input;
  q.cursor.reset();
  q.limit = limit;
  q.text = trim_unicode(q.text);
  for (auto& tag : q.tags) tag = tag_key(tag);
  std::sort(q.tags.begin(), q.tags.end());
  q.tags.erase(std::unique(q.tags.begin(), q.tags.end()), q.tags.end());
  if (q.ids) {
    std::sort(q.ids->begin(), q.ids->end());
    q.ids->erase(std::unique(q.ids->begin(), q.ids->end()), q.ids->end());
  }
  if (q.app) {
    if (has_non_space(*q.app)) {
      q.app = tag_key(*q.app);
    } else {
      q.app.reset();
    }
  }
  const std::string fingerprint = digest(core::json::to_compact(to_json(q)));

  // 7. Cursor.
  std::optional<Cursor> cursor;
  if (input.cursor) {
    auto c = decode_cursor(*input.cursor);
    if (!c) return std::unexpected(c.error());
    if (auto r = valid_id(c->id); !r) return std::unexpected(r.error());
    if (c->fingerprint != fingerprint || !is_rfc3339(c->created_at)) {
      return fail_invalid("This cursor belongs to a different search");
    }
    cursor = std::move(*c);
  }

  // 8. Trash side and the recent threshold.
  const bool recent = q.collection == LibraryCollection::recent;
  std::int64_t trash = q.collection ? (*q.collection == LibraryCollection::trash ? 1 : 0) : (q.in_trash ? 1 : 0);
  std::optional<std::int64_t> threshold;
  if (recent) threshold = cursor && cursor->recent_since_ms ? *cursor->recent_since_ms : recent_since(clock);

  // 9. The conditions, shared by the page and its count. A membership condition names a
  // set of items SQLite may start from, by rowid (every membership row carries its
  // item's); its probe tests one item at a time, for a page taken in the order of an
  // index instead. Where the size of a condition's set is known it is noted: the page
  // is taken the way that visits the fewest rows (step 12).
  struct Condition {
    bool membership;
    std::string text;
    bool inbox = false;
    std::string probe = {};                  // the condition item by item; empty: the text, "+" before it
    std::optional<std::uint64_t> size = {};  // the items of its set on this side of the trash
    std::string_view table = {};             // a folder, tag or application: its membership table…
    std::string_view key = {};               // …and the column that names the folder, tag or application
    bool ordered = false;                    // its table's index lists the members newest first
    std::string name = {};                   // the folder's id, the tag's or the application's key
  };
  auto count = [&](const std::string& text, const std::vector<Param>& values) -> Result<std::uint64_t> {
    auto stmt = prepare_bound(db, text, values);
    if (!stmt) return failure(db_error(stmt.error()));
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    return static_cast<std::uint64_t>(*row ? stmt->column_int(0) : 0);
  };
  std::vector<Condition> conditions;
  std::vector<Param> params{trash};
  if (q.folder_id) {
    auto n =
        count("SELECT COALESCE(SUM(n),0) FROM folder_counts WHERE folder_id=? AND in_trash=?", {*q.folder_id, trash});
    if (!n) return std::unexpected(n.error());
    conditions.push_back({true, "i.rowid IN (SELECT f.item_rowid FROM item_folders f WHERE f.folder_id=?)", false,
                          "EXISTS(SELECT 1 FROM item_folders f WHERE f.item_id=i.id AND f.folder_id=?)", *n,
                          "item_folders", "folder_id", true, *q.folder_id});
    params.emplace_back(*q.folder_id);
  }
  if (q.ids) {
    if (q.ids->size() > 500) return fail_invalid(fmt::format("Filter by up to {} items", 500));
    if (q.ids->empty()) {
      conditions.push_back({false, "0"});
    } else {
      std::string list = "i.id IN (";
      for (std::size_t n = 0; n < q.ids->size(); ++n) {
        list += n ? ",?" : "?";
        params.emplace_back((*q.ids)[n]);
      }
      conditions.push_back({true, list + ")", false, {}, q.ids->size()});
    }
  }
  if (import_ids) {
    conditions.push_back({true, "i.id IN (SELECT value FROM json_each(?))", false, {}, import_ids->size()});
    params.emplace_back(core::json::to_compact(Value(*import_ids)));
  }
  if (q.collection == LibraryCollection::inbox) {
    conditions.push_back({false, "NOT EXISTS(SELECT 1 FROM item_folders f WHERE f.item_id=i.id)", true});
  }
  if (recent) {
    // The same items as the condition that follows, as a set SQLite can start from: the
    // items created since the threshold that were not imported, and those imported since.
    const std::string since = timestamp_ms(*threshold);
    conditions.push_back(
        {true,
         "i.rowid IN (SELECT r.rowid FROM items r WHERE r.in_trash=? AND r.created_at>=? AND NOT EXISTS(SELECT 1 "
         "FROM import_added x WHERE x.item_id=r.id) UNION ALL SELECT r.rowid FROM import_added x CROSS JOIN items r "
         "ON r.id=x.item_id WHERE x.added_at>=?)"});
    params.emplace_back(trash);
    params.emplace_back(since);
    params.emplace_back(since);
    conditions.push_back({false, "COALESCE(ia.added_at,i.created_at)>=?"});
    params.emplace_back(since);
  }
  if (q.kind) {
    conditions.push_back({false, "i.kind=?"});
    params.emplace_back(*q.kind);
  }
  if (q.app) {
    auto n = count("SELECT COALESCE(SUM(n),0) FROM app_counts WHERE app=? AND in_trash=?", {*q.app, trash});
    if (!n) return std::unexpected(n.error());
    conditions.push_back({true, "i.rowid IN (SELECT a.item_rowid FROM item_apps a WHERE a.app=?)", false,
                          "EXISTS(SELECT 1 FROM item_apps a WHERE a.item_id=i.id AND a.app=?)", *n, "item_apps", "app",
                          true, *q.app});
    params.emplace_back(*q.app);
  }
  for (const auto& tag : q.tags) {
    auto n = count("SELECT COALESCE(SUM(n),0) FROM tag_counts WHERE tag=? AND in_trash=?", {tag, trash});
    if (!n) return std::unexpected(n.error());
    conditions.push_back({true, "i.rowid IN (SELECT t.item_rowid FROM item_tags t WHERE t.tag=?)", false,
                          "EXISTS(SELECT 1 FROM item_tags t WHERE t.item_id=i.id AND t.tag=?)", *n, "item_tags", "tag",
                          true, tag});
    params.emplace_back(tag);
  }
  auto terms = search_terms(q.text);
  if (terms.size() > 32) return fail_invalid("Search supports up to 32 terms");
  // Each term as an FTS5 prefix phrase, or as the exact phrase where no longer term of
  // the index begins with its last token (the same rows, read as one list).
  std::vector<Phrase> phrases;
  if (!terms.empty()) {
    TokenProbe probe(db.handle());
    for (const auto& term : terms) {
      auto tokens = probe.tokens(term);
      if (tokens && tokens->empty()) continue;
      bool prefix = true;
      if (tokens) {
        auto extended = extended_in_index(db, tokens->back());
        if (!extended) return std::unexpected(extended.error());
        prefix = *extended;
      }
      Phrase phrase{fts_string(term, prefix), std::nullopt, false};
      phrase.one_list = tokens && (!prefix || (tokens->size() == 1 && characters(tokens->back()) <= 3));
      if (tokens && tokens->size() == 1) phrase.key = prefix ? tokens->back() + '*' : tokens->back();
      phrases.push_back(std::move(phrase));
    }
  }
  // The full-text matches of this side of the trash are read once. A few are listed for
  // SQLite to start from; many are tested one item at a time through the rowid set.
  RowSet matches;
  const Condition* match_condition = nullptr;
  if (!phrases.empty()) {
    auto set = full_text_matches(db, phrases, trash);
    if (!set) return std::unexpected(set.error());
    matches = std::move(*set);
    if (matches.rowids.size() <= kListedMatches) {
      conditions.push_back({true, "i.rowid IN (SELECT value FROM json_each(?))", false, {}, matches.rowids.size()});
      params.emplace_back(core::json::to_compact(Value(matches.rowids)));
    } else {
      conditions.push_back({false, "quorbit_rowset_has(?,i.rowid)"});
      params.emplace_back(&matches);
    }
    match_condition = &conditions.back();
  }

  // How a statement takes its rows. sets: every membership condition as a set, SQLite
  // chooses where to start; lead: only the leading condition's set, the others item by
  // item; walk: the order's index, every condition item by item; ordered: the leading
  // tag's or application's own index, which lists its members in the page's order.
  enum class Plan { sets, lead, walk, ordered };
  auto where = [&](Plan plan, const Condition* lead, bool without_inbox = false) {
    std::string out = " WHERE i.in_trash=?";
    for (const auto& c : conditions) {
      if (without_inbox && c.inbox) continue;
      out += " AND ";
      if (plan == Plan::ordered && &c == lead) {
        out += fmt::format("d.{}=?", c.key);
      } else if (plan == Plan::sets || !c.membership || (plan == Plan::lead && &c == lead)) {
        out += c.text;
      } else {
        out += c.probe.empty() ? "+" + c.text : c.probe;
      }
    }
    return out;
  };
  // The membership condition with the smallest known set.
  const Condition* smallest = nullptr;
  for (const auto& c : conditions)
    if (c.membership && c.size && (!smallest || *c.size < *smallest->size)) smallest = &c;

  Page page;
  // 10. Total. It is returned on the first page only; a later page of a search with
  // membership conditions counts too, to take its rows the way the first page did.
  const bool membership =
      std::any_of(conditions.begin(), conditions.end(), [](const auto& c) { return c.membership; }) ||
      match_condition != nullptr;
  const bool inbox = q.collection == LibraryCollection::inbox;
  // The matches of all conditions, the inbox's left out when asked.
  auto count_matches = [&](bool without_inbox) -> Result<std::uint64_t> {
    std::vector<const Condition*> others;
    for (const auto& c : conditions)
      if (&c != match_condition && !(without_inbox && c.inbox)) others.push_back(&c);
    if (match_condition && others.empty()) return matches.rowids.size();
    if (match_condition && others.size() == 1 && !others[0]->table.empty()) {
      // The matches in one folder, tag or application: its members are listed with their
      // rowids, and the matches are of this side only.
      return count(fmt::format("SELECT COUNT(*) FROM {} d WHERE d.{}=? AND quorbit_rowset_has(?,d.item_rowid)",
                               others[0]->table, others[0]->key),
                   {others[0]->name, &matches});
    }
    if (match_condition && others.size() == 1 && q.kind && matches.rowids.size() > kListedMatches) {
      // Many matches of one type: the type's items (kept when many) meet the matches.
      auto typed = type_rows(db, *q.kind);
      if (!typed) return std::unexpected(typed.error());
      std::uint64_t both = 0;
      auto m = matches.rowids.begin();
      for (auto t = typed->begin(); t != typed->end() && m != matches.rowids.end();) {
        if (*m < *t) {
          ++m;
        } else if (*t < *m) {
          ++t;
        } else {
          ++both, ++m, ++t;
        }
      }
      return both;
    }
    if (!match_condition && others.empty()) {
      return count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=?", {trash});
    }
    if (!match_condition && others.size() == 1 && !q.ids && !import_ids && !recent) {
      // One folder, type, application or tag alone: its items are counted as they change.
      if (others[0]->size) return *others[0]->size;
      if (q.kind)
        return count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=? AND kind=?", {trash, *q.kind});
    }
    std::string text = "SELECT COUNT(*) FROM items i";
    if (recent) text += " LEFT JOIN import_added ia ON ia.item_id=i.id";
    return count(text + where(smallest ? Plan::lead : Plan::sets, smallest, without_inbox), params);
  };
  std::optional<std::uint64_t> total;
  if (!cursor || membership) {
    if (inbox) {
      // The inbox holds the matching items less the matching items filed in a folder;
      // counting the filed ones visits the memberships instead of every item.
      auto all = count_matches(true);
      if (!all) return std::unexpected(all.error());
      Result<std::uint64_t> filed = std::uint64_t{0};
      if (conditions.size() == 1) {
        // The filed items of each side are counted as memberships change.
        filed = count("SELECT COALESCE(SUM(n),0) FROM folder_counts WHERE in_trash=?", {trash});
      } else if (conditions.size() == 2 && match_condition) {
        filed = count("SELECT COUNT(*) FROM item_folders f WHERE quorbit_rowset_has(?,f.item_rowid)", {&matches});
      } else {
        filed = count("SELECT COUNT(*) FROM items i" + where(Plan::sets, nullptr, true) +
                          " AND i.rowid IN (SELECT f.item_rowid FROM item_folders f)",
                      params);
      }
      if (!filed) return std::unexpected(filed.error());
      total = *all - std::min(*all, *filed);
    } else {
      auto n = count_matches(false);
      if (!n) return std::unexpected(n.error());
      total = *n;
    }
  }
  if (!cursor) page.total = total;

  // The plan of the page: about how many rows each way visits to find a page of them.
  // Walking the order's index visits its side's items until enough match; a condition's
  // set is visited whole and sorted; a tag's or application's index in the page's order
  // is walked until enough of its members match. A walk tests every condition at each
  // row, so its rows count twice; a row reached through a set or a member's index is
  // looked up in the items table (and a whole set sorted), some six times a walked row's
  // steps (a folder of 1,700 of 100,000 items: 11 ms as a set, 3 ms walked). The recent
  // order is computed and has no index to walk. A walk whose tests are all of sets the
  // statement holds (the full-text matches, listed ids) reads no other table for a row,
  // and its rows cost a quarter of that (894 matches of 100,000 items: 5.5 ms looked up,
  // 1 ms walked).
  constexpr double kLookedUp = 12;
  const bool probes_only = std::none_of(conditions.begin(), conditions.end(), [](const Condition& c) {
    return c.inbox || (c.membership && !c.probe.empty());
  });
  const double per_walked = probes_only ? 0.5 : 2;
  Plan plan = Plan::sets;
  const Condition* lead = nullptr;
  const bool by_time = q.sort == LibrarySort::newest || q.sort == LibrarySort::oldest;
  if (!recent && membership && total) {
    auto side =
        q.kind ? count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=? AND kind=?", {trash, *q.kind})
               : count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=?", {trash});
    if (!side) return std::unexpected(side.error());
    const double wanted = double(limit) + 1, found = double(std::max<std::uint64_t>(*total, 1));
    double best =
        *total ? per_walked * std::min(double(*side), wanted* double(*side) / found) : per_walked * double(*side);
    plan = Plan::walk;
    for (const auto& c : conditions) {
      if (!c.membership || !c.size) continue;
      const double whole = kLookedUp * double(*c.size);
      if (whole < best) best = whole, plan = Plan::lead, lead = &c;
      const double walked = std::min(whole, kLookedUp * wanted * double(*c.size) / found);
      if (c.ordered && by_time && walked < best) best = walked, plan = Plan::ordered, lead = &c;
    }
  } else if (!recent) {
    plan = Plan::walk;
  }
  const bool descending = q.sort == LibrarySort::newest;
  // The page's items are found by their rowids and sort values, and only the page's own
  // summaries are read: a sort over a few hundred matches that carried every summary
  // read each one whole.
  std::string text = plan == Plan::ordered
                         ? fmt::format(
                               "SELECT i.rowid AS r,COALESCE(ia.added_at,i.created_at) FROM {} d CROSS JOIN items i ON "
                               "i.rowid=d.item_rowid LEFT JOIN import_added ia ON ia.item_id=i.id",
                               lead->table)
                         : std::string(
                               "SELECT i.rowid AS r,COALESCE(ia.added_at,i.created_at) FROM items i LEFT JOIN "
                               "import_added ia ON ia.item_id=i.id");
  text += where(plan, lead);

  // 11. Continuation.
  if (cursor) {
    if (recent) {
      text += " AND (COALESCE(ia.added_at,i.created_at),i.id)<(?,?)";
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->id);
    } else if (plan == Plan::ordered) {
      text += descending ? " AND (d.created_at,d.item_id)<(?,?)" : " AND (d.created_at,d.item_id)>(?,?)";
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->id);
    } else if (q.sort == LibrarySort::newest) {
      text += " AND (i.created_at,i.id)<(?,?)";
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->id);
    } else if (q.sort == LibrarySort::oldest) {
      text += " AND (i.created_at,i.id)>(?,?)";
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->id);
    } else if (q.sort == LibrarySort::source) {
      text +=
          " AND i.source_key>=? AND (i.source_key>? OR (i.source_key=? AND (i.created_at<? OR (i.created_at=? AND "
          "i.id>?))))";
      for (int n = 0; n < 3; ++n) params.emplace_back(cursor->sort_key);
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->created_at);
      params.emplace_back(cursor->id);
    } else {
      text += " AND (i.title_key,i.id)>(?,?)";
      params.emplace_back(cursor->sort_key);
      params.emplace_back(cursor->id);
    }
  }
  // 12. Order. A tag's or application's rows carry their item's creation time, so its
  // index gives the items in the same order as the items' own.
  if (recent) {
    text += " ORDER BY 2 DESC,i.id DESC LIMIT ?";
  } else if (plan == Plan::ordered) {
    text += descending ? " ORDER BY d.created_at DESC,d.item_id DESC LIMIT ?"
                       : " ORDER BY d.created_at ASC,d.item_id ASC LIMIT ?";
  } else {
    switch (q.sort) {
      case LibrarySort::newest:
        text += " ORDER BY i.created_at DESC,i.id DESC LIMIT ?";
        break;
      case LibrarySort::oldest:
        text += " ORDER BY i.created_at ASC,i.id ASC LIMIT ?";
        break;
      case LibrarySort::source:
        text += " ORDER BY i.source_key ASC,i.created_at DESC,i.id ASC LIMIT ?";
        break;
      case LibrarySort::title:
        text += " ORDER BY i.title_key ASC,i.id ASC LIMIT ?";
        break;
    }
  }
  params.emplace_back(static_cast<std::int64_t>(limit) + 1);
  std::string_view order = "i.created_at DESC,i.id DESC";
  if (recent) {
    order = "COALESCE(ia.added_at,i.created_at) DESC,i.id DESC";
  } else if (q.sort == LibrarySort::oldest) {
    order = "i.created_at ASC,i.id ASC";
  } else if (q.sort == LibrarySort::source) {
    order = "i.source_key ASC,i.created_at DESC,i.id ASC";
  } else if (q.sort == LibrarySort::title) {
    order = "i.title_key ASC,i.id ASC";
  }
  text = fmt::format(
      "SELECT i.summary_json,COALESCE(ia.added_at,i.created_at) FROM ({}) p CROSS JOIN items i ON i.rowid=p.r LEFT "
      "JOIN import_added ia ON ia.item_id=i.id ORDER BY {}",
      text, order);

  // 13. Rows.
  auto stmt = prepare_bound(db, text, params);
  if (!stmt) return failure(db_error(stmt.error()));
  bool more = false;
  for (;;) {
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    if (page.items.size() == limit) {
      more = true;
      break;
    }
    ItemSummary s;
    if (auto r = core::json::read(stmt->column_text(0), s); !r) return failure(json_error(r.error().message));
    s.added_at = stmt->column_text(1);
    page.items.push_back(std::move(s));
  }
  // 14. The next cursor.
  if (more) {
    const ItemSummary& last = page.items.back();
    Cursor next;
    next.created_at = recent ? *last.added_at : last.created_at;
    if (q.sort == LibrarySort::source) next.sort_key = tag_key(last.source_app.value_or(""));
    if (q.sort == LibrarySort::title) next.sort_key = tag_key(last.title);
    next.id = last.id;
    next.fingerprint = fingerprint;
    next.recent_since_ms = threshold;
    page.next_cursor = encode_cursor(next);
  }
  return page;
}

Result<Facets> index::facets(sql::Database& db, bool trash, const core::Clock& clock) {
  Facets f;
  auto count = [&](std::string_view text, const std::vector<Param>& params) -> Result<std::uint64_t> {
    auto stmt = prepare_bound(db, text, params);
    if (!stmt) return failure(db_error(stmt.error()));
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    return static_cast<std::uint64_t>(*row ? stmt->column_int(0) : 0);
  };
  // Items by trash side and kind are counted as they change (item_kind_counts).
  auto all = count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=?", {std::int64_t{0}});
  if (!all) return std::unexpected(all.error());
  // The live items filed in a folder are counted as memberships change (folder_counts):
  // the inbox is the live items less those. The recent items are those added recently
  // less the imported ones plus the recently imported ones; each count visits the
  // recent items only.
  auto filed = count("SELECT COALESCE(SUM(n),0) FROM folder_counts WHERE in_trash=0", {});
  if (!filed) return std::unexpected(filed.error());
  auto inbox = *all - std::min(*all, *filed);
  auto trashed = count("SELECT COALESCE(SUM(n),0) FROM item_kind_counts WHERE in_trash=?", {std::int64_t{1}});
  if (!trashed) return std::unexpected(trashed.error());
  auto recent = count(
      "SELECT (SELECT COUNT(*) FROM items i WHERE i.in_trash=0 AND i.created_at>=?1 AND NOT EXISTS(SELECT 1 FROM "
      "import_added ia WHERE ia.item_id=i.id))+(SELECT COUNT(*) FROM import_added ia CROSS JOIN items i ON "
      "i.id=ia.item_id WHERE ia.added_at>=?1 AND i.in_trash=0)",
      {timestamp_ms(recent_since(clock))});
  if (!recent) return std::unexpected(recent.error());
  f.collections = {*all, inbox, *recent, *trashed};

  const std::int64_t flag = trash ? 1 : 0;
  auto kinds = prepare_bound(db, "SELECT kind,n FROM item_kind_counts WHERE in_trash=? AND n>0", {flag});
  if (!kinds) return failure(db_error(kinds.error()));
  for (;;) {
    auto row = kinds->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    std::string kind = kinds->column_text(0);
    auto n = static_cast<std::uint64_t>(kinds->column_int(1));
    f.total += n;
    if (kind == "image") f.types.image += n;
    if (kind == "full_page") f.types.full_page += n;
    if (kind == "text") f.types.text += n;
    if (kind == "color") f.types.color += n;
    if (kind == "bookmark") f.types.bookmark += n;
    if (kind == "video") f.types.video += n;
  }
  // Sources and tags by trash side are counted as they change (source_counts, tag_counts):
  // their rows are one a name, so a library of any size has few of them.
  auto sources = prepare_bound(db,
                               "SELECT MIN(name),MIN(CASE WHEN has_bundle THEN bundle END),SUM(n) FROM source_counts "
                               "WHERE in_trash=? AND n>0 GROUP BY source_key ORDER BY SUM(n) DESC,MIN(name) COLLATE "
                               "NOCASE,source_key",
                               {flag});
  if (!sources) return failure(db_error(sources.error()));
  for (;;) {
    auto row = sources->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    f.sources.push_back(SourceFacet{sources->column_text(0), sources->column_optional_text(1),
                                    static_cast<std::uint64_t>(sources->column_int(2))});
  }
  auto tags = prepare_bound(db,
                            "SELECT MIN(name),SUM(n) FROM tag_counts WHERE in_trash=? AND n>0 GROUP BY tag ORDER BY "
                            "SUM(n) DESC,tag",
                            {flag});
  if (!tags) return failure(db_error(tags.error()));
  for (;;) {
    auto row = tags->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    f.tags.push_back(TagFacet{tags->column_text(0), static_cast<std::uint64_t>(tags->column_int(1))});
  }
  return f;
}

}  // namespace quorbit::library
