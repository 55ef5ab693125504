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
#include <string>
#include <vector>

#include "core/sqlite/sqlite.h"
#include "core/time/time.h"
#include "library/catalog.h"
#include "library/error.h"
#include "library/files.h"
#include "library/query_types.h"
#include "library/types.h"

namespace quorbit::library {

// The SQLite library must be 3.51.3 or later.
[[nodiscard]] Result<void> check_sqlite_version(int number, std::string_view text);

// Test seam: when set, called before a publish commits its catalogue transaction;
// returning false makes the commit fail.
extern bool (*publish_commit_hook)();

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

  // Item files the last rebuild left out because they could not be read or validated.
  const std::vector<index::SkippedItem>& invalid_items() const;

  [[nodiscard]] Result<Item> get(std::string_view id) const;
  // Writes the item's revision file and item file, then projects it into the catalogue
  // under the dirty marker. IndexRecovery when the files hold the change but the
  // catalogue does not.
  [[nodiscard]] Result<void> publish(const Item& item);
  [[nodiscard]] Result<Page> query(const Query& query);
  [[nodiscard]] Result<Facets> facets(bool trash);

  // Hooks for the import registry and the trash journal (see their modules).
  [[nodiscard]] Result<void> sync_imports(bool force);
  [[nodiscard]] Result<void> resume_empty_trash();

 private:
  struct State;
  explicit Library(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorbit::library
