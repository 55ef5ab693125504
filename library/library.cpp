// Opening a library, the dirty-marker protocol, rebuilds and the catalogue entry points
// (library.h).
#include "library/library.h"
#include "core/files/files.h"
#include "core/files/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "library/folders.h"
#include "library/trash.h"
#include "library/validate.h"

namespace quorbit::library {

// This type is complete only in this file, so code elsewhere reaches the fields through Library's
// accessors. It sits behind a unique_ptr, so moving a Library hands over one pointer and the
// catalogue and lock descriptor stay where they are. An early return from open destroys it, which
// gives the lock up again.
struct Library::State {
  fs::path root;                            // canonical library folder
  core::sqlite::Database catalog;           // catalog.sqlite; closed before the lock
  Manifest manifest;                        // library.json
  int lock_fd = -1;                         // .library.lock, flock(LOCK_EX) held while open
  const core::Clock* clock = nullptr;       // stamps of every write
  // Replaced after each successful index::rebuild and empty after an opening that needed none, so
  // an empty list does not prove that every item file is valid.
  std::vector<index::SkippedItem> invalid;  // item files the last rebuild left out
  imports::Snapshot imports;                // the import registry as last read or written
  // The look for the search's common words: under way, or whether writes since the last
  // check may have made one due (and whether a rebuild forces it).
  std::optional<index::CommonWords> common_words;
  // False means a look may be due. common_words_due sets it; publish and rebuild clear it.
  bool common_words_checked = false;
  bool common_words_forced = false;

  // The order matters: with the lock given up first, another opener could start on a catalogue
  // this connection still holds. A descriptor of -1 means opening the lock file failed and there
  // is nothing to close.
  ~State() {
    catalog.close();
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

namespace {

constexpr std::string_view kDirtyMarker = ".index-dirty";

// Job names become file names under cache/, so '.' and '/' are refused: "text-2" passes, "../x"
// does not.
bool valid_job_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Lists the names in a folder; nullopt with errno set when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Kept because closedir may overwrite errno before it is examined.
  int err = errno;
  ::closedir(dir);
  if (err != 0) {
    errno = err;
    return std::nullopt;
  }
  return names;
}

// Three outcomes: an error when the query fails, an empty optional when the row is absent,
// otherwise the text of the first column. The caller must test both layers.
core::sqlite::Result<std::optional<std::string>> index_state(core::sqlite::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{stmt->column_text(0)};
}

// The three index_state rows opening compares with the library.
struct Recorded {
  std::optional<std::string> library_id;
  std::optional<std::string> folders_digest;
  std::optional<std::string> summary_version;
};

core::sqlite::Result<Recorded> recorded_state(core::sqlite::Database& db) {
  Recorded out;
  auto library_id = index_state(db, "SELECT value FROM index_state WHERE key='library_id'");
  if (!library_id) return std::unexpected(library_id.error());
  auto folders_digest = index_state(db, "SELECT value FROM index_state WHERE key='folders_digest'");
  if (!folders_digest) return std::unexpected(folders_digest.error());
  auto summary_version = index_state(db, "SELECT value FROM index_state WHERE key='summary_version'");
  if (!summary_version) return std::unexpected(summary_version.error());
  return Recorded{std::move(*library_id), std::move(*folders_digest), std::move(*summary_version)};
}

// Whether SQLite finds the open catalogue damaged. Asked only after a catalogue step
// failed, so an intact library never pays for the check.
bool catalog_damaged(core::sqlite::Database& db) {
  auto check = db.prepare("PRAGMA quick_check");
  // Only corruption counts as damage here. Any other error answers false, so the catalogue is not
  // set aside for a passing trouble.
  if (!check) return check.error().is_corrupt();
  auto row = check->step();
  if (!row) return row.error().is_corrupt();
  // An intact database yields the single row "ok"; another text, or no row at all, counts as
  // damage.
  return !*row || check->column_text(0) != "ok";
}

// Whether SQLite says the catalogue is not a database or is corrupt. Probed through an
// immutable read-only connection, which never touches the journal files: closing a
// read-write connection to such a file deletes its -wal file, which must instead be
// kept beside the damaged catalogue.
bool catalog_unreadable(const fs::path& path) {
  std::string uri = "file:";
  // The path goes into a URI, where '?', '#' and '%' have meanings of their own, so bytes outside
  // the plain set are escaped: a space becomes %20. The unsigned type keeps bytes above 127 valid
  // for isalnum and two digits long in hex.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      sqlite3_finalize(stmt);
    }
  }
  // Runs on the failure path too, because sqlite3_open_v2 usually hands back a handle even when it
  // fails; closing a null one does nothing.
  sqlite3_close_v2(db);
  // Extended result codes carry the primary code in their low byte. Other failures, such as a file
  // that cannot be opened, answer false and are left for open_catalog to report.
  rc &= 0xFF;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Moves a catalogue that SQLite cannot read into staging/corrupt-index-<uuid>/.
Result<void> quarantine_catalog(const fs::path& root) {
  std::string folder = fmt::format("staging/corrupt-index-{}", new_id());
  auto made = create_safe_dir(root, folder);
  if (!made) return std::unexpected(made.error());
  // The three files move together: a write-ahead log left behind would lie beside the fresh
  // catalogue under the very name SQLite looks for. The two journal files are often absent and are
  // then skipped.
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm"}) {
    fs::path from = root / name;
    if (!exists_following(from)) continue;
    if (core::files::io::rename(from.c_str(), (*made / name).c_str()) != 0) return failure(io_errno(errno));
  }
  // Both ends of the renames are synced, the receiving folder first, so that the moved files have
  // a durable new entry before the loss of the old one is made durable.
  if (auto r = sync_directory(*made); !r) return r;
  return sync_directory(root);
}

}  // namespace

Result<void> check_sqlite_version(int number, std::string_view text) {
  // SQLite numbers a version as major * 1000000 + minor * 1000 + patch, so 3051002 is 3.51.2, the
  // last one refused, and 3051003 the first accepted.
  if (number <= 3051002) return fail_invalid(fmt::format("SQLite {} is too old; require at least 3.51.3", text));
  return {};
}

Library::Library(std::unique_ptr<State> state) : state_(std::move(state)) {}
Library::Library(Library&&) noexcept = default;
Library& Library::operator=(Library&&) noexcept = default;
Library::~Library() = default;

const fs::path& Library::root() const { return state_->root; }
const Manifest& Library::manifest() const { return state_->manifest; }
const core::Clock& Library::clock() const { return *state_->clock; }
core::sqlite::Database& Library::catalog() { return state_->catalog; }
const std::vector<index::SkippedItem>& Library::invalid_items() const { return state_->invalid; }
imports::Snapshot& Library::import_snapshot() { return state_->imports; }

// Reads each listed file again instead of relying on the list, so a file repaired or deleted since
// the rebuild no longer blocks. The list itself is not shortened, and files that went bad after
// the rebuild are not noticed here.
Result<void> Library::refuse_invalid_items() const {
  for (const auto& skipped : state_->invalid) {
    if (!exists_following(skipped.path)) continue;
    if (auto item = index::read_item_at(root(), skipped.path); !item) return std::unexpected(item.error());
  }
  return {};
}

Result<Library> Library::open(const fs::path& path, const core::Clock& clock) {
  // 1-2. The folder and its canonical path.
  if (auto made = core::files::create_private_folders(path); !made) return failure(io_error(made.error().message));
  std::error_code ec;
  fs::path root = fs::canonical(path, ec);
  if (ec) return failure(io_error(ec.message()));

  // 3. The manifest, when there is one.
  std::optional<Manifest> manifest;
  if (exists_following(root / "library.json")) {
    auto read = read_versioned<Manifest>(root / "library.json");
    if (!read) return std::unexpected(read.error());
    manifest = std::move(*read);
  }
  // A folder with other contents and no manifest is refused before the lock file is
  // made, so that nothing of ours is left in a folder that is not a library.
  auto refuse_foreign = [&]() -> Result<void> {
    auto names = list_names(root);
    if (!names) return failure(io_errno(errno));
    for (const auto& name : *names) {
      // The lock file is no foreign content: an earlier opening may have left it alone in the
      // folder, and the second call below runs after this opening has made it.
      if (name != ".library.lock") {
        return fail_invalid(
            "The directory is not an empty library and library.json is missing; refusing to overwrite it");
      }
    }
    return {};
  };
  if (!manifest) {
    if (auto r = refuse_foreign(); !r) return std::unexpected(r.error());
  }

  // 4-6. The lock.
  const fs::path lock_path = root / ".library.lock";
  if (auto r = reject_symlink(lock_path); !r) return std::unexpected(r.error());
  auto state = std::make_unique<State>();
  state->root = root;
  state->clock = &clock;
  // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
  // lock after this library closes. O_NOFOLLOW makes the open itself refuse a link that appeared
  // after the check above.
  state->lock_fd = core::files::io::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                                         core::files::private_file_mode);
  if (state->lock_fd < 0) return failure(io_errno(errno));
  // LOCK_NB makes a second opener fail at once instead of waiting for the first to close.
  if (::flock(state->lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return failure(already_open());
    return failure(io_errno(errno));
  }

  // 7. New or existing library.
  if (!manifest) {
    // Asked again under the lock, because the folder may have filled since the first look. A
    // library.json written by another opener in between is refused here too, not overwritten.
    if (auto r = refuse_foreign(); !r) return std::unexpected(r.error());
    Manifest created{1, new_id(), now(clock)};
    if (auto r = atomic_json(root / "library.json", to_json(created)); !r) return std::unexpected(r.error());
    manifest = created;
  } else if (auto r = valid_id(manifest->library_id); !r) {
    return std::unexpected(r.error());
  }
  state->manifest = *manifest;

  // 8-10. Fixed folders, the folder registry, no links where the catalogue lives.
  for (const char* folder : {"metadata/items", "metadata/revisions", "objects", "staging", "cache"}) {
    if (auto r = create_safe_dir(root, folder); !r) return std::unexpected(r.error());
  }
  auto registry = folders::read_registry(root);
  if (!registry) return std::unexpected(registry.error());
  // A link under one of these names could lead the catalogue's or the marker's writes outside the
  // library folder.
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal", "catalog.sqlite-shm", ".index-dirty"}) {
    if (auto r = reject_symlink(root / name); !r) return std::unexpected(r.error());
  }

  // 11-13. The catalogue.
  const fs::path catalog_path = root / "catalog.sqlite";
  // Decided before open_catalog runs, since that creates a missing file and the absence could no
  // longer be seen afterwards.
  bool needs_rebuild = !exists_following(catalog_path) || exists_following(root / kDirtyMarker);
  if (auto r = check_sqlite_version(sqlite3_libversion_number(), sqlite3_libversion()); !r) {
    return std::unexpected(r.error());
  }
  bool damaged = exists_following(catalog_path) && catalog_unreadable(catalog_path);
  // A catalogue the probe found unreadable is not opened read-write at all, which keeps its log
  // file for the quarantine. For the others open_catalog can still report damage through the
  // pointer.
  auto catalog =
      damaged ? Result<core::sqlite::Database>(fail_invalid("damaged")) : open_catalog(catalog_path, &damaged);
  if (!catalog && damaged) {
    if (auto r = quarantine_catalog(root); !r) return std::unexpected(r.error());
    // The second opening passes no damage flag: if the fresh catalogue fails as well, the error
    // ends the opening.
    catalog = open_catalog(catalog_path);
    needs_rebuild = true;
  }
  if (!catalog) return std::unexpected(catalog.error());
  state->catalog = std::move(*catalog);

  // A catalogue whose header reads but whose pages do not is as damaged as one that
  // does not open: it is set aside the same way, so that a damaged catalogue never
  // keeps a library from opening. Its files are moved while the connection is still
  // open, so the write-ahead log stays beside it instead of being folded in on closing.
  auto set_aside_open_catalog = [&](Library::State& s) -> Result<void> {
    if (auto r = quarantine_catalog(root); !r) return r;
    s.catalog.close();
    auto fresh = open_catalog(catalog_path);
    if (!fresh) return std::unexpected(fresh.error());
    s.catalog = std::move(*fresh);
    return {};
  };

  // 14. What the catalogue says about itself.
  auto recorded = recorded_state(state->catalog);
  // The full check runs only when the error does not already say corrupt. An error on an intact
  // catalogue ends the opening and leaves the files in place.
  if (!recorded && (recorded.error().is_corrupt() || catalog_damaged(state->catalog))) {
    if (auto r = set_aside_open_catalog(*state); !r) return std::unexpected(r.error());
    needs_rebuild = true;
    recorded = recorded_state(state->catalog);
  }
  if (!recorded) return failure(db_error(recorded.error()));

  // 15-18.
  Library library(std::move(state));
  if (auto r = trash::resume_empty_trash_when_room(library.root()); !r) return std::unexpected(r.error());
  if (!needs_rebuild) {
    // The marker is looked for a second time, so one that appeared since the first look counts. A
    // missing row is an empty optional, which equals no value and therefore forces a rebuild, as
    // in a newly made catalogue.
    needs_rebuild = exists_following(root / kDirtyMarker) || recorded->library_id != library.manifest().library_id ||
                    recorded->folders_digest != folders::fingerprint(*registry) || recorded->summary_version != "2";
  }
  if (needs_rebuild) {
    auto rebuilt = library.rebuild();
    // One retry, and only for a SQLite error on a catalogue that proves damaged. Unreadable files
    // or a full disk would fail the same way on a fresh catalogue.
    if (!rebuilt && rebuilt.error().kind == ErrorKind::sqlite && catalog_damaged(library.catalog())) {
      if (auto r = set_aside_open_catalog(*library.state_); !r) return std::unexpected(r.error());
      rebuilt = library.rebuild();
    }
    if (!rebuilt) return std::unexpected(rebuilt.error());
  }
  // Unforced: after a rebuild the imports are already projected, and without one this picks up an
  // import registry that differs from the projection.
  if (auto r = library.sync_imports(false); !r) return std::unexpected(r.error());
  return library;
}

// Only the marker's existence is tested, never its text. It is static so that code holding just
// the folder path can call it.
Result<void> Library::mark_dirty(const fs::path& root) {
  if (exists_following(root / kDirtyMarker)) return {};
  return atomic_bytes(root / kDirtyMarker, "rebuild required\n");
}

// A marker already gone is success. The folder is synced because otherwise a crash could bring the
// marker back, at the price of a needless rebuild.
Result<void> Library::clear_dirty() {
  if (core::files::io::unlink((root() / kDirtyMarker).c_str()) != 0) {
    if (errno == ENOENT) return {};
    return failure(io_errno(errno));
  }
  return sync_directory(root());
}

Result<void> Library::ensure_index() {
  if (auto r = trash::resume_empty_trash_when_room(root()); !r) return r;
  if (exists_following(root() / kDirtyMarker)) {
    if (auto r = rebuild(); !r) return std::unexpected(r.error());
  }
  return {};
}

// The marker goes down before the catalogue is touched and comes off only after the imports are
// projected too. A failure in between leaves it, so the next ensure_index or opening starts the
// rebuild over. The list of invalid items is replaced even when a later step fails.
Result<std::size_t> Library::rebuild() {
  if (auto r = resume_empty_trash(); !r) return std::unexpected(r.error());
  if (auto r = mark_dirty(root()); !r) return std::unexpected(r.error());
  auto result = index::rebuild(state_->catalog, root(), manifest().library_id);
  if (!result) return std::unexpected(result.error());
  state_->invalid = std::move(result->skipped);
  if (auto r = sync_imports(true); !r) return std::unexpected(r.error());
  if (auto r = clear_dirty(); !r) return std::unexpected(r.error());
  // A look under way was begun on the former contents, so it is dropped and a forced one made due.
  state_->common_words.reset();
  state_->common_words_forced = true;
  state_->common_words_checked = false;
  return result->count;
}

// Starts a look at most once per write or rebuild: the checked flag is set before the attempt, so
// repeated calls return at once, after a failed start as well.
bool Library::common_words_due() {
  auto& s = *state_;
  if (s.common_words) return true;
  if (s.common_words_checked) return false;
  s.common_words_checked = true;
  // The exchange uses up the forced flag, so one rebuild forces one look and later writes go by
  // the ordinary test.
  auto look = index::CommonWords::start(s.catalog, std::exchange(s.common_words_forced, false));
  if (!look) {
    std::fprintf(stderr, "Could not keep the library's common words for searching: %s\n", look.error().message.c_str());
    return false;
  }
  s.common_words = std::move(*look);
  return s.common_words.has_value();
}

// A failed step returns true just like a finished look, so an owner looping until true cannot spin
// on an error. The look is discarded in both cases.
bool Library::keep_common_words_step() {
  if (!common_words_due()) return true;
  auto done = state_->common_words->step(state_->catalog);
  if (!done)
    std::fprintf(stderr, "Could not keep the library's common words for searching: %s\n", done.error().message.c_str());
  if (!done || *done) state_->common_words.reset();
  return !done || *done;
}

// A name that breaks the rules answers false instead of an error, and something other than a
// regular file under the marker's name does not count.
bool Library::has_finished(std::string_view name) const {
  if (!valid_job_name(name)) return false;
  struct stat info {};
  return ::stat((root() / "cache" / fmt::format("{}.done", name)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The time written is informative only, since has_finished tests just for the file. Marking again
// replaces it.
Result<void> Library::mark_finished(std::string_view name) {
  if (!valid_job_name(name)) return fail_invalid("Invalid pass name");
  auto path = checked_path(root(), fmt::format("cache/{}.done", name));
  if (!path) return std::unexpected(path.error());
  return atomic_bytes(*path, now(clock()));
}

Result<void> Library::forget_finished(std::string_view name) {
  if (!valid_job_name(name)) return fail_invalid("Invalid pass name");
  auto path = checked_path(root(), fmt::format("cache/{}.done", name));
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // remove returns false without an error code when there was no file, so only a set code is a
  // failure.
  if (!fs::remove(*path, ec) && ec) return failure(io_error(ec.message()));
  return {};
}

// Reads the item file, not the catalogue, so it answers correctly even while the marker is set.
Result<Item> Library::get(std::string_view id) const {
  if (auto r = valid_id(id); !r) return std::unexpected(r.error());
  auto path = checked_path(root(), item_relative_path(id));
  if (!path) return std::unexpected(path.error());
  if (!exists_following(*path)) return failure(not_found());
  auto item = read_versioned<Item>(*path);
  if (!item) return item;
  if (auto r = validate_item(*item); !r) return std::unexpected(r.error());
  // Catches a valid record stored under another item's name; returning it would let a later change
  // write to the wrong item.
  if (item->id != id) return fail_invalid("Item metadata does not match its filename");
  return item;
}

bool (*publish_commit_hook)() = nullptr;

// The old id must be copied before it is replaced: revision A with any parent becomes revision B
// with parent A. Nothing is written until the item is published.
void advance_revision(Item& item, std::string_view time) {
  item.parent_revision_id = item.revision_id;
  item.revision_id = new_id();
  item.updated_at = std::string(time);
}

// The order is revision file, item file, catalogue, all between setting and clearing the marker. A
// failure before the catalogue step returns its own error; from there on it is index_recovery,
// which tells the caller that the change is already in the files and must not be treated as lost.
Result<void> Library::publish(const Item& item) {
  if (auto r = validate_item(item); !r) return r;
  std::string text;
  try {
    // Strict handling throws on text that is not valid UTF-8, so such an item is refused instead
    // of stored with altered characters.
    text = to_json(item).dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return failure(json_error(e.what()));
  }
  // Checked before the marker and the first write, so an oversized item leaves the library as it
  // was.
  if (text.size() > kMaxMetadataBytes) return fail_invalid("Combined item metadata exceeds the 40 MiB limit");
  if (auto r = mark_dirty(root()); !r) return r;

  const std::string revision = revision_relative_path(item.id, item.revision_id);
  auto revision_folder = create_archive_parent(root(), revision);
  if (!revision_folder) return std::unexpected(revision_folder.error());
  const fs::path revision_path = root() / revision;
  // Revision files are never overwritten. Publishing the same item again, as after a failed
  // catalogue step, finds an equal file and goes on; different contents under the same revision id
  // are refused.
  if (!exists_following(revision_path)) {
    if (auto r = atomic_bytes(revision_path, text); !r) return r;
  } else {
    auto stored = read_versioned<Item>(revision_path);
    if (!stored) return std::unexpected(stored.error());
    if (!(*stored == item)) return fail_invalid("An immutable revision already exists with different metadata");
  }
  const std::string current = item_relative_path(item.id);
  if (auto r = create_archive_parent(root(), current); !r) return std::unexpected(r.error());
  // Written after the revision file, so the current record does not name a revision that is not
  // yet stored.
  if (auto r = atomic_bytes(root() / current, text); !r) return r;

  auto& db = state_->catalog;
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return failure(index_recovery(db_error(r.error()).message));
  if (auto r = index::upsert(db, item); !r) {
    (void)db.exec("ROLLBACK");
    return failure(index_recovery(r.error().message));
  }
  // With the hook refusing, COMMIT is never sent and the transaction stays open, which is also
  // what a busy COMMIT leaves behind; hence the ROLLBACK below for both.
  auto committed =
      (publish_commit_hook && !publish_commit_hook())
          ? core::sqlite::Result<void>(std::unexpected(core::sqlite::DbError{1, "SQLite error: commit refused"}))
          : db.exec("COMMIT");
  if (!committed) {
    (void)db.exec("ROLLBACK");
    return failure(index_recovery(db_error(committed.error()).message));
  }
  if (auto r = clear_dirty(); !r) return failure(index_recovery(r.error().message));
  // The write may have grown the library enough for another look, so the next common_words_due
  // asks again. A look already under way carries on.
  state_->common_words_checked = false;
  return {};
}

Result<Page> Library::query(const Query& query) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  // Stays empty without an import filter, which differs from an empty list: that is an import
  // without items to show.
  std::optional<std::vector<std::string>> import_ids;
  if (query.import_id) {
    auto ids = import_item_ids(*query.import_id);
    if (!ids) return std::unexpected(ids.error());
    import_ids = std::move(*ids);
  }
  return index::query(state_->catalog, query, import_ids, clock());
}

// Like query, this first brings a catalogue marked dirty up to date, so a call meant only to read
// can run a whole rebuild and return its errors.
Result<Facets> Library::facets(bool trash) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  return index::facets(state_->catalog, trash, clock());
}

}  // namespace quorbit::library
