// The clipboard-history store: one folder holding an SQLite database with one row per
// entry, the full-size pictures and the thumbnails. Every row is loaded at open into a
// list kept newest first; reads are answered from memory and every change is written to
// the database before the list changes.
//
// Folder layout (the folder given to open):
//   history.sqlite3          the database (-wal and -shm beside it while open)
//   Images/<id>.png          the picture of each picture entry
//   Thumbnails/<id>.jpg|png  the thumbnail named in an entry's `thumbnail`
//   history.corrupt-<uuid>   a damaged database set aside at open
//
// Database (WAL, synchronous=NORMAL, secure_delete=ON so deleted text is overwritten):
//   entries(id TEXT PRIMARY KEY, kind TEXT NOT NULL, facets TEXT NOT NULL, payload TEXT,
//           preview TEXT NOT NULL, color TEXT, source_bundle_id TEXT, source_name TEXT,
//           agent_session TEXT, copied_at INTEGER NOT NULL, secret INTEGER NOT NULL,
//           pinned INTEGER NOT NULL, byte_count INTEGER NOT NULL, image_width INTEGER,
//           image_height INTEGER, thumbnail TEXT)       -- the Entry fields, in order
//   index entries_copied_at ON entries(copied_at DESC)
//   meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)      -- reserved
//   ostrand_imports(identifier TEXT PRIMARY KEY)        -- imported ids, upper-case UUIDs
//   thumbnail_unavailable(id TEXT PRIMARY KEY)          -- file entries without a thumbnail
// A row with a NULL in a NOT NULL column, a value of the wrong type or a size beyond
// 32 bits fails the whole load (the file is left alone and the open is retried later).
//
// Damaged databases: a file SQLite reports as corrupt is moved aside under a unique name
// and a fresh database is created. The rows that can still be read from the damaged copy
// (secrets excepted) are carried over, so their pictures stay. While any set-aside copy
// is in the folder, pictures named by an entry id are kept even without a row: they
// belong to entries that may yet be recovered from that copy. Secret rows are deleted
// from every set-aside copy at open (with their pictures); a copy that cannot be opened
// for that is deleted by `reap` once the secret lifetime has passed since it was last
// written, so secret text never outlives its lifetime there either.
//
// Deleting entries: the rows go in one transaction, then their files, then the WAL is
// truncated, so deleted clipboard content does not stay on disk.
//
// Not thread-safe: the desktop service holds the store behind one mutex and runs each
// operation under it. No threads inside; every operation works on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clipboard/capture_policy/capture_policy.h"
#include "clipboard/entry/entry.h"
#include "clipboard/retention/retention.h"
#include "clipboard/search/search.h"
#include "core/error/error.h"
#include "core/sqlite/sqlite.h"

namespace quorbit::clipboard {

namespace fs = std::filesystem;

enum class StoreErrorKind {
  database,  // "clipboard history database: …"
  files,     // "clipboard history files: …"
};
using StoreError = core::Error<StoreErrorKind>;

template <class T>
using StoreResult = std::expected<T, StoreError>;

enum class ImportStatus {
  fresh,             // import it
  already_imported,  // its identifier is recorded
  duplicate,         // the same content is already in the history
};

struct Thumbnail {
  std::string bytes;
  std::string extension;  // "jpg" or "png"
};

struct Recorded {
  std::string id;       // the id the copy is stored under
  bool merged = false;  // an earlier identical copy was merged into it
};

struct QueryPage {
  std::vector<const Entry*> entries;  // valid until the store changes
  std::size_t total = 0;              // matches before the limit
};

class Store {
 public:
  [[nodiscard]] static StoreResult<Store> open(const fs::path& dir);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;

  const fs::path& dir() const { return dir_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const Retention& retention() const { return retention_; }
  std::uint64_t revision() const { return revision_; }

  // ---- reading (from memory) ----
  const Entry* get(std::string_view id) const;
  QueryPage query(std::string_view text, search::Filter filter, std::size_t limit) const;
  std::optional<std::int64_t> oldest_unpinned() const;
  fs::path image_path(std::string_view id) const;
  fs::path thumbnail_file(std::string_view name) const;
  std::optional<fs::path> thumbnail_path(const Entry& entry) const;
  // (id, file path) of file entries showing one picture file that have no thumbnail yet
  // and were not found unable to get one.
  std::vector<std::pair<std::string, fs::path>> files_missing_thumbnails();

  // ---- writing one entry ----
  [[nodiscard]] StoreResult<void> save(const Entry& entry);  // the row only
  void insert_sorted(Entry entry);                           // the list only
  // Records a new copy, merging it with an earlier copy of the same content (same text,
  // or for pictures the same bytes): the merged entry keeps the earlier id, picture and
  // thumbnail and moves to the top. `png` is the picture of a picture entry.
  [[nodiscard]] StoreResult<Recorded> record(Entry entry, const std::optional<Thumbnail>& thumbnail,
                                             std::optional<std::string_view> png);
  // False for an unknown id and for pinning a secret.
  [[nodiscard]] StoreResult<bool> set_pinned(std::string_view id, bool pinned);
  [[nodiscard]] StoreResult<std::string> write_thumbnail(std::string_view id, std::string_view bytes,
                                                         std::string_view extension);
  [[nodiscard]] StoreResult<void> set_thumbnail(std::string_view id, std::string_view bytes,
                                                std::string_view extension);
  [[nodiscard]] StoreResult<void> mark_thumbnail_unavailable(std::string_view id);
  void remove_files(const Entry& entry);  // picture and thumbnail; failures ignored

  // ---- removing entries (each answers the number removed) ----
  [[nodiscard]] StoreResult<bool> remove(std::string_view id);
  [[nodiscard]] StoreResult<std::size_t> clear(bool include_pinned);
  [[nodiscard]] StoreResult<std::size_t> purge_secrets();
  [[nodiscard]] StoreResult<std::size_t> purge_excluded(const capture_policy::AppSet& excluded);
  [[nodiscard]] StoreResult<std::size_t> set_retention(const Retention& retention, std::int64_t now_ms);
  // Removes what the retention drops; inert until set_retention was called once.
  [[nodiscard]] StoreResult<std::size_t> reap(std::int64_t now_ms);

  // ---- changing many entries in place ----
  [[nodiscard]] StoreResult<std::size_t> mark_secret_from(const capture_policy::AppSet& sensitive);
  [[nodiscard]] StoreResult<std::size_t> recompute_facets();

  // ---- the other application's clipboard import ----
  // `candidate_picture` is the candidate's picture file when the caller has it: two
  // pictures are the same content only when their bytes are; without the file a picture
  // is never called a duplicate here (insert_imported decides once it is copied in).
  [[nodiscard]] StoreResult<ImportStatus> import_status(std::string_view identifier, const Entry& candidate,
                                                        std::optional<std::int64_t> oldest_kept,
                                                        const std::optional<fs::path>& candidate_picture = {});
  // Records the identifier and stores the candidate unless its content is already there
  // (its copied files are then removed) or its id is already taken (then nothing is
  // touched): both answer false.
  [[nodiscard]] StoreResult<bool> insert_imported(std::string_view identifier, Entry candidate);

  // Set-aside copies that could not be cleaned of secrets, deleted by reap in time.
  std::vector<fs::path> set_aside_copies_pending_deletion() const;

 private:
  struct PendingCopy {
    fs::path path;
    std::int64_t written_ms;  // last write of the damaged file: its secrets are at least this old
  };

  Store() = default;
  [[nodiscard]] StoreResult<std::size_t> delete_entries(const std::vector<std::string>& ids);
  const Entry* find_duplicate(const Entry& candidate, const std::optional<fs::path>& picture) const;
  void remove_from_list(const std::vector<std::string>& ids);
  void scrub_set_aside_copies();
  void sweep_orphans();
  void delete_expired_copies(std::int64_t now_ms);

  fs::path dir_;                             // the store's folder
  std::vector<Entry> entries_;               // every entry, newest first
  Retention retention_;                      // current limits; defaults at open
  core::sqlite::Database connection_;        // used only under the caller's lock
  std::uint64_t revision_ = 0;               // +1 per operation that changed stored entries
  bool retention_applied_ = false;           // reap is inert until the first set_retention
  std::vector<PendingCopy> pending_copies_;  // set-aside copies still holding secret text
};

}  // namespace quorbit::clipboard
