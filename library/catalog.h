// The search catalogue catalog.sqlite: a projection of the item files that can always
// be rebuilt from them. Schema version (user_version) 6; WAL, synchronous FULL,
// foreign keys on, secure_delete on (deleted rows are overwritten in the file).
//
//   index_state(key PK, value)            "library_id", "summary_version" ("2"),
//                                         "folders_digest", "imports_digest"
//   items(id PK, revision_id, created_at, captured_at_ms, title_key, source_key, kind,
//         in_trash, summary_json)         one row per item, trashed ones included;
//                                         indexes items_recent, items_captured,
//                                         items_kind_recent, items_title, items_source
//   item_tags(item_id, tag, name, created_at, item_rowid)   distinct visible tag keys
//   item_apps(item_id, app, created_at, item_rowid)         app name and bundle id keys
//   item_sources(item_id, source_key, name, bundle_id)
//   folders(id PK, name, parent_id), item_folders(item_id PK, folder_id, item_rowid,
//                created_at: its item's, filled by a trigger when a writer leaves it out)
//   import_added(item_id PK, added_at)
//   item_search  FTS5(body), tokenizer "unicode61 remove_diacritics 2", prefix index
//                1-3 characters, rowid = items.rowid, option secure-delete (a replaced
//                body's terms leave the index itself)
//   item_search_trash  FTS5(body), the same tokenizer, no prefix index: the trashed
//                items' bodies a second time (kept current; searches no longer read it)
//
// Auxiliary, for speed only: covering indexes sources_facet and tags_facet for the
// sidebar counts, import_added_recent for the recent collection, the trigger
// items_search_cleanup, which deletes an item's full-text row with its items row (so
// every full-text row belongs to an item, which the search counts rely on; it deletes
// the trashed items' row too), and
//   item_kind_counts(in_trash, kind, n)   the number of items rows by trash side and
//                                         kind, kept by the triggers items_count_insert,
//                                         items_count_delete and items_count_update
//   tag_counts(in_trash, tag, name, n)    item_tags rows by the side of their item
//   app_counts(in_trash, app, n)          item_apps rows likewise
//   source_counts(in_trash, source_key, name, has_bundle, bundle, n)
//                                         item_sources rows likewise (bundle '' and
//                                         has_bundle 0 for a missing bundle id)
//   folder_counts(folder_id, in_trash, n) item_folders rows likewise
// The last four are kept by the triggers {tags,apps,sources,folders}_count_* on their
// rows and items_facets_delete / items_facets_update on the item's row (a deleted item
// takes its rows away before it goes, as its rows' own triggers no longer see its side).
// Rows may stay at n = 0; readers skip them. Words kept for speed:
//   search_terms(term)                       words and beginnings ("ab*") of 4,096 items
//                                            or more: the common ones (CommonWords)
//                                            and those searched once
//   search_term_rows(chunk, term, bits)      each word's items as a bitmap of rowids in
//                                            chunks of 4,096 (little-endian 64-bit words);
//                                            chunks of another size are dropped on opening
//   search_term_writer(id = 1, keeping)      1 while the projector writes an item
//   search_term_scan(id = 1, items)          the number of items when the common words
//                                            were last looked for (dropped with the words)
// The projector sets or clears an item's bit in each kept word as it writes the item;
// the triggers items_terms_{insert,update,delete} empty both tables on any other write
// of an items row (one made by hand or by a build that does not keep them) and on every
// deletion, and the next search of a word reads its rows from item_search again.
// The counts answer the sidebar counts and the
// total of a page filtered by one tag, application, type or folder without visiting
// the items, so those costs stay flat as the library grows. A catalogue that lacks a
// count table gets it filled from its rows when it is opened (no version change: an
// older catalogue keeps working and is migrated in place). The connection carries the
// SQL function quorbit_rowset_has(set, rowid), which tests a rowid against a set of
// full-text matches bound as a pointer, the aggregate quorbit_rowset_collect(set,
// rowid), which gathers rowids into such a set, and the FTS5 function
// quorbit_phrase_rowids(item_search, set), which gathers the rows of a one-phrase search
// through FTS5 itself. Its temp table item_search_terms (fts5vocab, instance) lists the
// index's terms: a search term whose last token begins no longer term is searched as
// the exact phrase, which matches the same rows as its prefix form. Its temp table
// item_search_docs (fts5vocab, row) gives the number of rows
// that hold a term, read when the common words are looked for. A catalogue without
// item_search_trash gets it filled from the trashed items' rows when it is opened.
//
// item_rowid, the member's items.rowid, lets a filter's members be looked up and tested
// against the full-text matches without a detour through items.id; tags_lookup and
// apps_lookup list members newest first with it, folder_items by it. A catalogue of the
// same version written without the column gets it added and filled when it is opened.
// folder_order lists a folder's members newest first by their created_at (kept with the
// item's by the trigger items_folders_created_at), so a folder's first page is read
// from it as a tag's is; a catalogue without the column gets it the same way.
//
// Every value reaches SQLite as a bound parameter. One connection, used by one thread
// at a time (the open library's owner).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/sqlite/sqlite.h"
#include "core/time/time.h"
#include "library/error.h"
#include "library/files.h"
#include "library/query_types.h"
#include "library/types.h"

namespace quorbit::library {

inline constexpr int kCatalogVersion = 6;

// "Library index error: …" from a catalogue failure.
Error db_error(const core::sqlite::DbError& error);

// Opens (creating when missing) and brings the schema to version 6. *damaged is set
// when SQLite says the file is not a database or is corrupt.
[[nodiscard]] Result<core::sqlite::Database> open_catalog(const fs::path& path, bool* damaged = nullptr);

namespace index {

struct SkippedItem {
  fs::path path;  // the item file that could not be read or validated
  Error error;    // why
};

struct RebuildResult {
  std::size_t count = 0;             // item files projected
  std::vector<SkippedItem> skipped;  // item files left out
};

[[nodiscard]] Result<void> initialize(core::sqlite::Database& db);
// Projects one item; the caller owns the transaction.
[[nodiscard]] Result<void> upsert(core::sqlite::Database& db, const Item& item);
// Rebuilds everything except import_added from the item files and the folder registry.
// Item files that fail to read or validate are left out and reported on standard error.
[[nodiscard]] Result<RebuildResult> rebuild(core::sqlite::Database& db, const fs::path& root,
                                            std::string_view library_id);
// Takes the rows of items whose files are gone out of the catalogue and projects the
// folder registry again, in one transaction: for a catalogue that matched the files
// before they went, this leaves what a rebuild would, in a few pages of writing.
[[nodiscard]] Result<void> forget(core::sqlite::Database& db, const fs::path& root,
                                  const std::vector<std::string>& item_ids);
[[nodiscard]] Result<Item> read_item_at(const fs::path& root, const fs::path& path);
// Stores the (item id, added-at) pairs and the registry fingerprint in one transaction;
// a later pair for the same item wins. whole: import_added is emptied first; otherwise
// the pairs are laid over the current rows (a change that only adds or moves items).
[[nodiscard]] Result<void> project_imports(core::sqlite::Database& db,
                                           const std::vector<std::pair<std::string, std::string>>& added,
                                           std::string_view fingerprint, bool whole = true);
[[nodiscard]] Result<std::optional<std::string>> imports_digest(core::sqlite::Database& db);
std::string timestamp_ms(std::int64_t ms);

ItemSummary summary(const Item& item);
std::string search_text(const Item& item);

[[nodiscard]] Result<Page> query(core::sqlite::Database& db, const Query& query,
                                 const std::optional<std::vector<std::string>>& import_ids,
                                 const core::Clock& clock = core::system_clock());
[[nodiscard]] Result<Facets> facets(core::sqlite::Database& db, bool trash,
                                    const core::Clock& clock = core::system_clock());
std::int64_t recent_since(const core::Clock& clock = core::system_clock());

// The look for the words that many items hold, and for the beginnings of one to three
// characters that the words of many items begin with, whose rows are then kept so that
// their first search reads no long list out of the full-text index. It is made in short
// steps, so that the catalogue's owner can do other work between them: the index's
// terms 2,000 at a time, then as many words as about 8 ms allows (at least one), each
// step in its own transaction: at 100,000 items about 180 steps and 1.5 s in all, most
// steps about 10 ms, the longest (a beginning of nearly every item's words) about
// 50 ms. A word kept in one step is kept current by the writes after it; a look left
// unfinished leaves the words it kept, and the next look keeps the others.
class CommonWords {
 public:
  // A look, or none when none is due: the library holds fewer items than a kept word
  // needs, or has grown by less than an eighth since the last look (unless forced, after
  // a rebuild), or the caller holds a transaction open.
  [[nodiscard]] static Result<std::optional<CommonWords>> start(core::sqlite::Database& db, bool force = false);
  // The next step, outside any transaction of the caller's (inside one it does
  // nothing); true once every word is kept and the look is recorded.
  [[nodiscard]] Result<bool> step(core::sqlite::Database& db);

 private:
  struct Candidate {
    std::uint64_t rows;  // the items that hold it, or at most that many for a beginning
    std::string key;     // the name it is kept under
  };
  std::int64_t items_ = 0;                                                      // items when the look began
  std::string after_;                                                           // the last term listed
  bool listed_ = false;                                                         // every term listed
  std::optional<Candidate> held_;                                               // a common term, until the next tells
                                                                                // whether it is extended
  std::unordered_map<std::string, std::pair<std::uint64_t, bool>> beginnings_;  // rows at most, extended
  std::vector<Candidate> candidates_;                                           // by falling rows once listed
  std::size_t next_ = 0;                                                        // the next candidate to keep
};

// A whole look at once, when one is due (tests, benchmarks).
[[nodiscard]] Result<void> keep_common_words(core::sqlite::Database& db, bool force = false);

}  // namespace index
}  // namespace quorbit::library
