// An open capture library: the directory, its manifest, its search catalogue and the
// lock that keeps every other opener out.
//
// Opening creates a new library in a missing or empty directory, refuses a directory
// that holds anything else without a library.json, takes an exclusive flock on
// .library.lock (a second open fails, also within this process: each open has its own
// open file description), makes the fixed folders, moves a damaged catalogue aside into
// staging/corrupt-index-<uuid>/ and rebuilds the catalogue when it is missing, marked
// dirty (.index-dirty) or stale (library id, folder fingerprint or summary version).
//
// Threading: no threads inside. A Library is used by one thread at a time; the owner
// serialises calls (the library service holds it behind a mutex).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/sqlite/sqlite.h"
#include "core/time/time.h"
#include "library/backup.h"
#include "library/catalog.h"
#include "library/error.h"
#include "library/files.h"
#include "library/folders.h"
#include "library/imports.h"
#include "library/query_types.h"
#include "library/types.h"

namespace quorbit::library {

// The SQLite library must be 3.51.3 or later.
[[nodiscard]] Result<void> check_sqlite_version(int number, std::string_view text);

// The two times an importer hands over: creation and last change (RFC 3339 text).
struct ItemDates {
  std::string created_at;
  std::string updated_at;
};

// The stored editor state of an image item: metadata/edits/{id[0..2]}/{id}.json.
//   format_version 1, item_id, image_hash (the item's picture when saved), base (Asset of
//   the picture the annotations were drawn on), document (the editor's JSON, opaque)
struct StoredEdits {
  std::uint32_t format_version = 1;
  std::string item_id;
  std::string image_hash;
  Asset base;
  core::json::Value document;
  friend bool operator==(const StoredEdits&, const StoredEdits&) = default;
};
core::json::Value to_json(const StoredEdits& edits);
core::json::Result<void> decode(const core::json::Value& v, StoredEdits& out);

// Edits that still belong to an item's current picture.
struct ImageEdits {
  Asset base;
  fs::path base_path;  // checked and verified
  core::json::Value document;
};

namespace edits {
[[nodiscard]] Result<void> validate_base(const Asset& asset);
struct Entry {
  std::string relative_path;
  Result<StoredEdits> edits;
};
// Every stored-edits file, sorted by path, each read and checked (bad files are entries
// with their error, never a failure of the listing).
[[nodiscard]] Result<std::vector<Entry>> stored_edits(const fs::path& root);
}  // namespace edits

// Test seam: when set, called before a publish commits its catalogue transaction;
// returning false makes the commit fail.
extern bool (*publish_commit_hook)();

// Test seam: when set, called after each piece of a recording is copied into the library.
extern bool (*video_copy_hook)(const fs::path& source);

// Makes the item its own next revision: a new revision id, the old one as parent.
void advance_revision(Item& item, std::string_view time);

class Library {
 public:
  // The clock stamps every time the store writes; it must outlive the library.
  [[nodiscard]] static Result<Library> open(const fs::path& path, const core::Clock& clock = core::system_clock());

  Library(Library&&) noexcept;
  Library& operator=(Library&&) noexcept;
  ~Library();  // closes the catalogue, then releases the lock

  const fs::path& root() const;
  const Manifest& manifest() const;
  const core::Clock& clock() const;
  core::sqlite::Database& catalog();

  // Finishes an interrupted trash emptying and rebuilds a catalogue marked dirty.
  [[nodiscard]] Result<void> ensure_index();
  // Rebuilds the catalogue from the files; the number of item files projected.
  [[nodiscard]] Result<std::size_t> rebuild();
  [[nodiscard]] static Result<void> mark_dirty(const fs::path& root);
  [[nodiscard]] Result<void> clear_dirty();

  // One-time job markers, cache/<name>.done (names: 1–64 ASCII letters, digits, '-').
  bool has_finished(std::string_view name) const;
  [[nodiscard]] Result<void> mark_finished(std::string_view name);
  // Takes the marker away, so the job runs again (a marker that is not there is no error).
  [[nodiscard]] Result<void> forget_finished(std::string_view name);

  // Item files the last rebuild left out because they could not be read or validated.
  const std::vector<index::SkippedItem>& invalid_items() const;
  // Fails with the error of the first of those files that is still there and still
  // invalid: whole-library operations (emptying the trash, backup) never run over a
  // library they cannot read whole.
  [[nodiscard]] Result<void> refuse_invalid_items() const;

  [[nodiscard]] Result<Item> get(std::string_view id) const;
  // Writes the item's revision file and item file, then projects it into the catalogue
  // under the dirty marker. IndexRecovery when the files hold the change but the
  // catalogue does not.
  [[nodiscard]] Result<void> publish(const Item& item);
  [[nodiscard]] Result<Page> query(const Query& query);
  [[nodiscard]] Result<Facets> facets(bool trash);

  // The search's common words (index::CommonWords, catalog.h): opening the library, a
  // rebuild and a write that grows it past the mark make a look for them due, and its
  // owner takes the look's steps between its other work (at 100,000 items most about
  // 10 ms, the longest about 50 ms; the desktop's library service takes them in the
  // background). A step that
  // fails is reported on standard error and ends the look: searches are only slower
  // without the words.
  bool common_words_due();
  // The look's next step; true once it has ended (or when none is due).
  bool keep_common_words_step();

  // ---- ingest and reading ----
  [[nodiscard]] Result<Item> ingest(const NewItem& item, std::optional<std::string_view> png);
  [[nodiscard]] Result<Item> ingest_dated(const NewItem& item, std::optional<std::string_view> png,
                                          const ItemDates& dates);
  [[nodiscard]] Result<Item> ingest_video(const NewItem& item, const fs::path& recording,
                                          std::optional<std::string_view> poster);
  [[nodiscard]] Result<Item> ingest_with_video(const NewItem& item, std::optional<std::string_view> png,
                                               std::optional<fs::path> recording, std::optional<ItemDates> dates);
  [[nodiscard]] Result<Asset> ingest_asset(std::optional<std::string_view> png, std::uint32_t width,
                                           std::uint32_t height);
  [[nodiscard]] Result<Asset> store_png(std::string_view png, std::uint32_t width, std::uint32_t height);
  [[nodiscard]] Result<Asset> ingest_video_asset(const fs::path& source, std::uint32_t width, std::uint32_t height);
  static fs::path item_path(const fs::path& root, std::string_view id);
  [[nodiscard]] Result<fs::path> asset_path(std::string_view id) const;
  [[nodiscard]] Result<std::optional<fs::path>> original_image_path(std::string_view id) const;
  [[nodiscard]] Result<fs::path> poster_path(std::string_view id) const;
  [[nodiscard]] Result<fs::path> thumbnail_cache_path(std::string_view key) const;
  [[nodiscard]] Result<fs::path> gallery_cache_path(std::string_view key) const;

  // ---- stored edits ----
  [[nodiscard]] Result<std::optional<ImageEdits>> image_edits(std::string_view id) const;
  [[nodiscard]] Result<void> set_image_edits(std::string_view id, std::string_view base_png,
                                             std::optional<core::json::Value> document);

  // ---- changes, each checked against the revision or context the caller saw ----
  [[nodiscard]] Result<std::optional<std::vector<std::string>>> edit_base(const Item& current,
                                                                          std::string_view expected) const;
  [[nodiscard]] Result<Item> update(std::string_view id, std::string_view expected_revision, std::string_view title,
                                    std::string_view note, const std::vector<std::string>& tags);
  [[nodiscard]] Result<Item> set_trashed(std::string_view id, std::string_view expected_revision, bool trashed);
  // The new picture's item keeps none of what was read from the old one (recognised text,
  // the visible text and model labels, its sources' element texts); enrichment reads the
  // new one again.
  [[nodiscard]] Result<Item> replace_image(std::string_view id, std::string_view starting_png, std::string_view png,
                                           std::uint32_t width, std::uint32_t height);
  [[nodiscard]] Result<Item> enrich(std::string_view id, const CaptureContext& expected, const CaptureContext& context,
                                    const std::vector<std::string>& labels);
  [[nodiscard]] Result<Item> enrich_context(std::string_view id, const CaptureContext& expected,
                                            const CaptureContext& context);
  [[nodiscard]] Result<Item> fill_missing_text(std::string_view id, std::string_view text,
                                               const std::vector<std::string>& labels);
  [[nodiscard]] Result<std::vector<std::string>> images_without_text();

  // ---- folders (metadata/folders.json, projected into the catalogue) ----
  [[nodiscard]] Result<Folder> create_folder(std::string_view name, const std::optional<std::string>& parent_id);
  [[nodiscard]] Result<Folder> rename_folder(std::string_view id, std::string_view name);
  [[nodiscard]] Result<Folder> move_folder(std::string_view id, const std::optional<std::string>& parent_id);
  [[nodiscard]] Result<void> delete_folder(std::string_view id);
  [[nodiscard]] Result<void> move_items(const std::vector<std::string>& ids,
                                        const std::optional<std::string>& folder_id);
  [[nodiscard]] Result<std::vector<Folder>> create_import_folders(const std::vector<std::string>& names,
                                                                  const std::optional<std::string>& parent_id);
  [[nodiscard]] Result<std::vector<Folder>> folders();
  [[nodiscard]] Result<Folder> folder(std::string_view id);
  [[nodiscard]] Result<void> publish_folders(const FolderRegistry& registry);

  // ---- imports (metadata/imports.json, projected into the catalogue; imports.h) ----
  // Adds a batch of item ids to an import, creating it on its first call.
  [[nodiscard]] Result<void> record_import(std::string_view id, std::string_view source, std::string_view started_at,
                                           const std::vector<std::string>& item_ids);
  // The latest import that is not undone and still has live items, or none.
  [[nodiscard]] Result<std::optional<ImportRecord>> last_import();
  // Moves the import's live items to the trash and marks it undone; how many moved.
  [[nodiscard]] Result<std::uint64_t> undo_import(std::string_view id);
  // Item ids whose (last listing) import was undone: a new run skips them.
  [[nodiscard]] Result<std::set<std::string>> undone_import_items();
  // The ids among these that the catalogue holds outside the trash.
  [[nodiscard]] Result<std::vector<std::string>> active_items(const std::vector<std::string>& ids);
  // Makes import_added and "imports_digest" match the registry; unforced, only when the
  // file's fingerprint differs from the projected one.
  [[nodiscard]] Result<void> sync_imports(bool force);

  // Hook for the trash journal (see its module).
  [[nodiscard]] Result<void> resume_empty_trash();

  // ---- emptying the trash (trash.h) ----
  // Deletes every trashed item for good through the journal; the deleted ids, ascending.
  [[nodiscard]] Result<std::vector<std::string>> empty_trash();

  // ---- backup and verification (backup.h) ----
  // Copies the library into a new folder, checked and published by one rename.
  [[nodiscard]] Result<BackupReport> backup(const fs::path& destination);
  // Checks files and catalogue without changing either; problems are sentences.
  [[nodiscard]] Result<Verification> verify();
  // The absolute path of an item's current record.
  [[nodiscard]] Result<fs::path> metadata_path(std::string_view id) const;

 private:
  struct State;
  explicit Library(std::unique_ptr<State> state);
  imports::Snapshot& import_snapshot();
  [[nodiscard]] Result<std::vector<std::string>> import_item_ids(std::string_view import_id);
  std::unique_ptr<State> state_;
};

}  // namespace quorbit::library
