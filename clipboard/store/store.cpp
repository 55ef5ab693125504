// The clipboard-history store. Layout, schema, damaged-database handling and the
// threading contract are described in store.h.
#include "clipboard/store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include <fmt/format.h>

#include "clipboard/classifier/classifier.h"
#include "clipboard/text/text.h"
#include "core/files/files.h"
#include "core/files/io.h"
#include "core/ids/ids.h"

namespace quorbit::clipboard {
namespace {

namespace io = core::files::io;

using core::sqlite::Database;
using core::sqlite::DbError;
using core::sqlite::Statement;

constexpr std::string_view kDatabaseName = "history.sqlite3";
// is_set_aside_copy recognises damaged copies by this prefix, so copies stored under another one
// would no longer be scrubbed or shield their pictures from the sweep.
constexpr std::string_view kSetAsidePrefix = "history.corrupt-";
// The order is a contract: read_row reads these columns by position from 0, and bind_and_save
// binds them from 1. A new column has to be added here, in kSchema, in the placeholders of
// insert_row, in kNames and in both functions.
constexpr std::string_view kColumns =
    "id, kind, facets, payload, preview, color, source_bundle_id, source_name, agent_session, copied_at, secret, "
    "pinned, byte_count, image_width, image_height, thumbnail";

// Runs at each load, hence IF NOT EXISTS throughout. That also means an extra column written here
// does not reach a table that already exists. secure_delete makes SQLite overwrite deleted content
// with zeros; it is set per connection, so it has to be repeated at every open.
constexpr std::string_view kSchema = R"(PRAGMA synchronous=NORMAL;
PRAGMA secure_delete=ON;
CREATE TABLE IF NOT EXISTS entries (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  facets TEXT NOT NULL,
  payload TEXT,
  preview TEXT NOT NULL,
  color TEXT,
  source_bundle_id TEXT,
  source_name TEXT,
  agent_session TEXT,
  copied_at INTEGER NOT NULL,
  secret INTEGER NOT NULL,
  pinned INTEGER NOT NULL,
  byte_count INTEGER NOT NULL,
  image_width INTEGER,
  image_height INTEGER,
  thumbnail TEXT
);
CREATE INDEX IF NOT EXISTS entries_copied_at ON entries (copied_at DESC);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ostrand_imports (identifier TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS thumbnail_unavailable (id TEXT PRIMARY KEY);)";

StoreError db_error(const DbError& e) {
  return StoreError{StoreErrorKind::database, fmt::format("clipboard history database: {}", e.message)};
}

StoreError files_error(std::string_view what) {
  return StoreError{StoreErrorKind::files, fmt::format("clipboard history files: {}", what)};
}

StoreError files_error(const std::error_code& ec, const fs::path& path) {
  return files_error(fmt::format("{}: {}", path.string(), ec.message()));
}

// Uses an SQLite code although no SQLite call failed, so a wrongly typed column takes the same
// error path as a failure of the engine.
DbError bad_row(std::string_view column) {
  return DbError{SQLITE_MISMATCH, fmt::format("SQLite error: a stored entry could not be read (column {})", column)};
}

// OR REPLACE lets the same statement update a row: a row with the same id is removed and written
// anew, which is how record refreshes an earlier entry.
std::string insert_row() {
  return fmt::format(
      "INSERT OR REPLACE INTO entries ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
      "?16)",
      kColumns);
}

// Reads one row of the load statement into an entry, refusing NULLs in NOT NULL
// columns and values of the wrong type.
core::sqlite::Result<Entry> read_row(const Statement& s) {
  // Same order as kColumns, so that the index used for reading a column also names it in the
  // error.
  static constexpr std::array<std::string_view, 16> kNames = {
      "id",           "kind",          "facets",    "payload", "preview", "color",      "source_bundle_id",
      "source_name",  "agent_session", "copied_at", "secret",  "pinned",  "byte_count", "image_width",
      "image_height", "thumbnail"};
  // Checks the stored type first, because SQLite's column functions would otherwise convert, for
  // example turning a number into text.
  auto text = [&](int c) -> std::optional<std::string> {
    if (s.column_type(c) != SQLITE_TEXT) return std::nullopt;
    return s.column_text(c);
  };
  // Returns whether the column was acceptable: NULL is, and clears `out`; text is, and fills it;
  // another type is refused.
  auto optional_text = [&](int c, std::optional<std::string>& out) -> bool {
    if (s.column_type(c) == SQLITE_NULL) return out.reset(), true;
    out = text(c);
    return out.has_value();
  };
  auto integer = [&](int c) -> std::optional<std::int64_t> {
    if (s.column_type(c) != SQLITE_INTEGER) return std::nullopt;
    return s.column_int(c);
  };
  // Accepts NULL or 0 to 4,294,967,295. A stored -1 is refused here; the cast alone would turn it
  // into 4,294,967,295.
  auto optional_u32 = [&](int c, std::optional<std::uint32_t>& out) -> bool {
    if (s.column_type(c) == SQLITE_NULL) return out.reset(), true;
    auto v = integer(c);
    if (!v || *v < 0 || *v > 0xFFFFFFFFll) return false;
    out = static_cast<std::uint32_t>(*v);
    return true;
  };

  Entry e;
  auto id = text(0);
  if (!id) return std::unexpected(bad_row(kNames[0]));
  e.id = std::move(*id);
  auto kind = text(1);
  if (!kind) return std::unexpected(bad_row(kNames[1]));
  e.kind = parse_kind(*kind);
  auto facets = text(2);
  if (!facets) return std::unexpected(bad_row(kNames[2]));
  e.facets = parse_facets(*facets);
  if (!optional_text(3, e.payload)) return std::unexpected(bad_row(kNames[3]));
  auto preview = text(4);
  if (!preview) return std::unexpected(bad_row(kNames[4]));
  e.preview = std::move(*preview);
  if (!optional_text(5, e.color)) return std::unexpected(bad_row(kNames[5]));
  if (!optional_text(6, e.source_bundle_id)) return std::unexpected(bad_row(kNames[6]));
  if (!optional_text(7, e.source_name)) return std::unexpected(bad_row(kNames[7]));
  if (!optional_text(8, e.agent_session)) return std::unexpected(bad_row(kNames[8]));
  auto copied = integer(9);
  auto secret = integer(10);
  auto pinned = integer(11);
  auto bytes = integer(12);
  if (!copied) return std::unexpected(bad_row(kNames[9]));
  if (!secret) return std::unexpected(bad_row(kNames[10]));
  if (!pinned) return std::unexpected(bad_row(kNames[11]));
  if (!bytes) return std::unexpected(bad_row(kNames[12]));
  e.copied_at = *copied;
  // SQLite has no boolean type; 0 is false and other integers are true.
  e.secret = *secret != 0;
  e.pinned = *pinned != 0;
  e.byte_count = *bytes;
  if (!optional_u32(13, e.image_width)) return std::unexpected(bad_row(kNames[13]));
  if (!optional_u32(14, e.image_height)) return std::unexpected(bad_row(kNames[14]));
  if (!optional_text(15, e.thumbnail)) return std::unexpected(bad_row(kNames[15]));
  return e;
}

// Writes one complete row. It opens no transaction itself, so it commits on its own in save and
// becomes part of the surrounding transaction when open carries entries over.
core::sqlite::Result<void> bind_and_save(Database& db, const Entry& e) {
  auto st = db.prepare(insert_row());
  if (!st) return std::unexpected(st.error());
  // Widens to the 64-bit integer SQLite stores and keeps an absent size as NULL rather than 0.
  auto opt_u32 = [](const std::optional<std::uint32_t>& v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  };
  st->bind(1, e.id)
      .bind(2, kind_name(e.kind))
      .bind(3, facets_text(e.facets))
      .bind(4, e.payload)
      .bind(5, e.preview)
      .bind(6, e.color)
      .bind(7, e.source_bundle_id)
      .bind(8, e.source_name)
      .bind(9, e.agent_session)
      .bind(10, e.copied_at)
      .bind(11, e.secret ? 1 : 0)
      .bind(12, e.pinned ? 1 : 0)
      .bind(13, e.byte_count)
      .bind(14, opt_u32(e.image_width))
      .bind(15, opt_u32(e.image_height))
      .bind(16, e.thumbnail);
  return st->run();
}

struct Loaded {
  Database db;
  std::vector<Entry> entries;
};

// Opens or creates the database and reads the whole table into memory. An unreadable row fails the
// load instead of being skipped, so the list in memory never silently lacks an entry the table
// holds.
core::sqlite::Result<Loaded> load(const fs::path& file) {
  auto db = Database::open(file, Database::Mode::read_write_create);
  if (!db) return std::unexpected(db.error());
  {
    auto mode = db->prepare("PRAGMA journal_mode=WAL");
    if (!mode) return std::unexpected(mode.error());
    if (auto row = mode->step(); !row) return std::unexpected(row.error());
  }
  if (auto r = db->exec(kSchema); !r) return std::unexpected(r.error());
  // Reading every row at open is the store's main cost. Map the file instead of copying
  // it page by page through read calls, and give the page cache room for the whole table:
  // the walk in time order visits table pages out of order, and with the default cache
  // each page would be parsed again on every visit.
  (void)db->exec("PRAGMA mmap_size=268435456; PRAGMA cache_size=-65536");
  std::vector<Entry> entries;
  // Serves to size the vector and nothing else, so a failure here is ignored; the query below
  // reports real trouble.
  if (auto count = db->prepare("SELECT count(*) FROM entries"); count && count->step().value_or(false))
    entries.reserve(static_cast<std::size_t>(count->column_int(0)));
  // Newest first is the order insert_sorted relies on and search::visible passes on to its
  // callers.
  auto st = db->prepare(fmt::format("SELECT {} FROM entries ORDER BY copied_at DESC", kColumns));
  if (!st) return std::unexpected(st.error());
  while (true) {
    // Three outcomes: an error, false at the end of the rows, or true with a row to read.
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto e = read_row(*st);
    if (!e) return std::unexpected(e.error());
    entries.push_back(std::move(*e));
  }
  // Ends the statement before the connection it belongs to is moved out.
  st = Statement();
  return Loaded{std::move(*db), std::move(entries)};
}

// A file's modification time in ms since the Unix epoch (g++ 12 has no clock_cast).
std::int64_t modified_ms(const fs::path& p) {
  struct stat st {};
  // A time of 0 makes the copy look decades old, so if it is pending, delete_expired_copies
  // removes it at its next run.
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Whole seconds plus the fraction cut to milliseconds: 12 s and 345,678,901 ns give 12,345.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// SQLite's companion files start with the same prefix but are no databases, so they are ruled out
// by their endings.
bool is_set_aside_copy(const fs::path& p) {
  std::string name = p.filename().string();
  if (!name.starts_with(kSetAsidePrefix)) return false;
  return !name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal");
}

// For tidying up, where a file that is already gone or can't be removed must not stop the caller.
void remove_quietly(const fs::path& p) { (void)io::unlink(p.c_str()); }

// Writes through "<name>.partial" and a rename, so the file is complete or absent. The
// file is flushed before the rename and the folder after it: the row that names the file
// is committed next, and after a power cut it must not point at an empty or missing file.
StoreResult<void> write_atomic(const fs::path& path, std::string_view bytes) {
  fs::path partial = path;
  // "<id>.png" becomes "<id>.partial" in the same folder, which keeps the rename within one file
  // system. The name drops the extension, so two writes for one id in one folder must not overlap.
  partial.replace_extension("partial");
  // O_TRUNC discards what an interrupted write left behind, O_NOFOLLOW refuses a symbolic link
  // under that name, and 0600 keeps the content private to the user. If a later step fails, the
  // partial file stays until sweep_orphans removes it.
  int fd = io::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(files_error(std::error_code(errno, std::generic_category()), partial));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop continues from `done`; an interruption
    // by a signal is retried.
    ssize_t n = io::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the cause is kept first.
      int err = errno;
      ::close(fd);
      return std::unexpected(files_error(std::error_code(err, std::generic_category()), partial));
    }
    done += static_cast<std::size_t>(n);
  }
  if (io::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(files_error(std::error_code(err, std::generic_category()), partial));
  }
  if (::close(fd) != 0) return std::unexpected(files_error(std::error_code(errno, std::generic_category()), partial));
  if (io::rename(partial.c_str(), path.c_str()) != 0) {
    return std::unexpected(files_error(std::error_code(errno, std::generic_category()), path));
  }
  // An error here is reported although the file already has its final name: without the folder
  // flush, the rename may not survive a power cut.
  if (auto synced = core::files::sync_directory(path.parent_path()); !synced) {
    return std::unexpected(files_error(synced.error().message));
  }
  return {};
}

// Whether the file holds exactly these bytes.
bool file_holds(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  // Comparing sizes first settles most cases without reading, and rules out a file that merely
  // begins with these bytes.
  auto size = fs::file_size(path, ec);
  if (ec || size != bytes.size()) return false;
  std::ifstream in(path, std::ios::binary);
  std::string buffer(1 << 16, '\0');
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Reads at most 64 KiB at a time: 150,000 bytes take reads of 65,536, 65,536 and 18,928.
    in.read(buffer.data(), static_cast<std::streamsize>(std::min(buffer.size(), bytes.size() - at)));
    auto got = static_cast<std::size_t>(in.gcount());
    // Reading nothing before the end means the file shrank or failed; without this check the loop
    // would never finish.
    if (got == 0 || std::memcmp(buffer.data(), bytes.data() + at, got) != 0) return false;
    at += got;
  }
  return true;
}

// Compares sizes before computing two hashes. A file that is missing or can't be read counts as
// different, so a failure leads to keeping both pictures.
bool same_files(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto sa = fs::file_size(a, ec);
  if (ec) return false;
  auto sb = fs::file_size(b, ec);
  if (ec || sa != sb) return false;
  auto da = core::sha256_file(a);
  auto db = core::sha256_file(b);
  return da && db && *da == *db;
}

std::uint32_t size_or_zero(const std::optional<std::uint32_t>& v) { return v.value_or(0); }

// A necessary condition, not a sufficient one: different pictures can share byte count, width and
// height. An absent dimension equals a stored 0.
bool same_picture_shape(const Entry& a, const Entry& b) {
  return a.byte_count == b.byte_count && size_or_zero(a.image_width) == size_or_zero(b.image_width) &&
         size_or_zero(a.image_height) == size_or_zero(b.image_height);
}

// Reads what can still be read of a damaged copy: its entries (secrets left behind) and
// import markers. Stops at the first error.
struct Salvage {
  std::vector<Entry> entries;
  std::vector<std::string> identifiers;
};

Salvage salvage(Database& copy) {
  Salvage out;
  // A plain table scan: the time index is as likely to be damaged as anything else.
  if (auto st = copy.prepare(fmt::format("SELECT {} FROM entries", kColumns))) {
    // A damaged table can yield the same row twice, and a repeated id would put two entries with
    // one id into the list.
    std::unordered_set<std::string> seen;
    while (true) {
      auto row = st->step();
      // An error ends the scan just like the last row does, and what was read up to then is kept.
      if (!row || !*row) break;
      auto e = read_row(*st);
      // A row that read_row refuses is passed over and the scan goes on. Ids become file names, so
      // one that is no canonical UUID is refused.
      if (!e || e->secret || !core::is_canonical_uuid(e->id) || !seen.insert(e->id).second) continue;
      // A name with a slash could point outside the Thumbnails folder. The entry itself is worth
      // keeping, so it merely loses its thumbnail.
      if (e->thumbnail && e->thumbnail->find('/') != std::string::npos) e->thumbnail.reset();
      out.entries.push_back(std::move(*e));
    }
  }
  // Runs even if the scan of the entries broke off, as this table may still be readable.
  if (auto st = copy.prepare("SELECT identifier FROM ostrand_imports")) {
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      if (st->column_type(0) == SQLITE_TEXT) out.identifiers.push_back(st->column_text(0));
    }
  }
  return out;
}

}  // namespace

// ---- opening ------------------------------------------------------------------------

StoreResult<Store> Store::open(const fs::path& dir) {
  // Creates the folders first: the database file lives in their parent, and SQLite doesn't create
  // folders.
  for (const char* sub : {"Images", "Thumbnails"}) {
    if (auto made = core::files::create_private_folders(dir / sub); !made)
      return std::unexpected(files_error(made.error().message));
  }
  fs::path file = dir / kDatabaseName;
  auto loaded = load(file);
  std::optional<fs::path> set_aside;
  // Damage is the one error that moves the database away. Others, such as a failure to open it,
  // are returned with the file left in place.
  if (!loaded && loaded.error().is_corrupt()) {
    fs::path aside = dir / fmt::format("{}{}", kSetAsidePrefix, core::new_uuid());
    // Never replace an earlier copy: each may still hold entries someone wants back.
    if (io::rename_noreplace(file.c_str(), aside.c_str()) != 0)
      return std::unexpected(files_error(std::error_code(errno, std::generic_category()), file));
    // These files are named after the database, so they would be taken for companions of the new
    // one about to be created under that name.
    remove_quietly(dir / "history.sqlite3-wal");
    remove_quietly(dir / "history.sqlite3-shm");
    set_aside = aside;
    // The name is free now, so this creates an empty database.
    loaded = load(file);
  }
  if (!loaded) return std::unexpected(db_error(loaded.error()));

  Store store;
  store.dir_ = dir;
  store.connection_ = std::move(loaded->db);
  store.entries_ = std::move(loaded->entries);

  if (set_aside) {
    if (auto copy = Database::open(*set_aside, Database::Mode::read_write)) {
      Salvage found = salvage(*copy);
      // Closed before scrub_set_aside_copies opens the same file to change it.
      copy->close();
      // One transaction, so either everything salvaged is carried over or nothing is. The list in
      // memory is filled after the commit and so matches the table in both cases.
      auto carried = store.connection_.transaction([&]() -> core::sqlite::Result<void> {
        for (const Entry& e : found.entries)
          if (auto r = bind_and_save(store.connection_, e); !r) return r;
        auto mark = store.connection_.prepare("INSERT OR IGNORE INTO ostrand_imports (identifier) VALUES (?1)");
        if (!mark) return std::unexpected(mark.error());
        for (const auto& id : found.identifiers) {
          mark->reset();
          mark->bind(1, id);
          if (auto r = mark->run(); !r) return r;
        }
        return {};
      });
      if (carried) {
        for (Entry& e : found.entries) store.entries_.push_back(std::move(e));
        // The salvage read in table order, so the newest-first order has to be established here.
        std::stable_sort(store.entries_.begin(), store.entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.copied_at > b.copied_at; });
      } else {
        // Not fatal: the store opens without the old entries, and the set-aside copy is still
        // there.
        std::fprintf(stderr, "Could not carry entries over from the damaged clipboard history: %s\n",
                     carried.error().message.c_str());
      }
    }
  }
  // A process that ended between deleting rows and truncating the write-ahead log left
  // the deleted rows' old pages in the database file (the log holds their blanked
  // copies): copy the log back now, so deleted text, secrets above all, is gone from disk.
  if (auto cp = store.connection_.prepare("PRAGMA wal_checkpoint(TRUNCATE)")) (void)cp->step();
  // Both steps compare against the loaded entries, so they come last. Scrubbing runs first because
  // it knows which pictures belonged to secrets; the sweep spares files named by an id as long as
  // a copy exists.
  store.scrub_set_aside_copies();
  store.sweep_orphans();
  return store;
}

// Deletes the secret rows of every set-aside copy, with their pictures. Copies that
// cannot be opened or changed are remembered for deletion once their secrets expire.
void Store::scrub_set_aside_copies() {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir_, ec)) {
    if (!is_set_aside_copy(item.path())) continue;
    // Read before the copy is opened: blanking the rows changes the modification time, from which
    // the age of a pending copy is counted.
    auto written = modified_ms(item.path());
    bool clean = false;
    std::vector<std::string> secret_ids;
    if (auto copy = Database::open(item.path(), Database::Mode::read_write)) {
      auto ids = copy->prepare("SELECT id FROM entries WHERE secret != 0");
      // Turns false when listing breaks off. The ids are then incomplete, so the copy is treated
      // as not scrubbed.
      bool listed = ids.has_value();
      while (listed) {
        auto row = ids->step();
        if (!row) listed = false;
        if (!row || !*row) break;
        if (ids->column_type(0) == SQLITE_TEXT) secret_ids.push_back(ids->column_text(0));
      }
      // Ends the query, whose open read would stand in the way of the journal mode change below.
      if (ids) *ids = Statement();
      // Blank the secret columns rather than delete the rows: an UPDATE of columns no
      // index covers works even when the copy's indexes are the damaged part.
      clean = listed && copy->exec("PRAGMA secure_delete=ON").has_value() &&
              copy->exec(
                      "UPDATE entries SET payload = NULL, preview = '', color = NULL, facets = '' "
                      "WHERE secret != 0")
                  .has_value() &&
              copy->exec("PRAGMA journal_mode=DELETE").has_value();
      copy->close();
    }
    remove_quietly(fs::path(item.path()) += "-wal");
    remove_quietly(fs::path(item.path()) += "-shm");
    // Reached when the copy couldn't be opened, listed or updated. Its path and time go to
    // delete_expired_copies, and its pictures are left alone for now.
    if (!clean) {
      pending_copies_.push_back({item.path(), written});
      continue;
    }
    for (const auto& id : secret_ids) {
      // These ids come from a damaged file and are about to become paths, so they must be
      // canonical UUIDs. If the store has an entry with that id, the files are in use.
      if (!core::is_canonical_uuid(id) || get(id)) continue;
      remove_quietly(image_path(id));
      // Just the id was read from the copy, not the thumbnail's name, so both extensions are
      // tried.
      remove_quietly(thumbnail_file(id + ".jpg"));
      remove_quietly(thumbnail_file(id + ".png"));
    }
  }
}

// Deletes files in Images and Thumbnails that belong to no entry. While a set-aside copy
// exists, files named by an entry id stay: they may belong to entries in that copy.
void Store::sweep_orphans() {
  // Expected names: "<id>.png" for every entry and every entry's thumbnail name, looked
  // up without building 10,000 new strings.
  std::unordered_set<std::string_view> ids;
  // Both sets hold views into the strings of entries_, which must therefore not change while they
  // are in use.
  std::unordered_set<std::string_view> thumbnails;
  ids.reserve(entries_.size());
  for (const Entry& e : entries_) {
    ids.insert(e.id);
    if (e.thumbnail) thumbnails.insert(*e.thumbnail);
  }
  // Used for both folders: a name is kept if an entry lists it as thumbnail, or if it is an
  // entry's id followed by ".png".
  auto expected = [&](std::string_view name) {
    if (thumbnails.contains(name)) return true;
    return name.ends_with(".png") && ids.contains(name.substr(0, name.size() - 4));
  };
  bool copies_exist = false;
  {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir_, ec))
      if (is_set_aside_copy(item.path())) copies_exist = true;
  }
  for (const char* sub : {"Images", "Thumbnails"}) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(dir_ / sub, ec)) {
      const std::string& full = item.path().native();
      // Takes the last part of the path as a view, without a new string per file.
      std::string_view name = std::string_view(full).substr(full.rfind('/') + 1);
      if (expected(name)) continue;
      // 36 characters of UUID and 4 of extension make 40. Leftover ".partial" files don't fit this
      // pattern and are removed even while copies exist.
      if (copies_exist && name.size() == 40 && (name.ends_with(".png") || name.ends_with(".jpg")) &&
          core::is_canonical_uuid(name.substr(0, 36)))
        continue;
      remove_quietly(item.path());
    }
  }
}

// Age is counted from the copy's modification time against the lifetime of secrets. With 300,000
// ms, a copy is kept at an age of 299,999 and deleted at 300,000, together with its companion
// files.
void Store::delete_expired_copies(std::int64_t now_ms) {
  std::erase_if(pending_copies_, [&](const PendingCopy& copy) {
    if (age_ms(now_ms, copy.written_ms) < retention_.secret_lifetime_ms) return false;
    remove_quietly(copy.path);
    remove_quietly(fs::path(copy.path) += "-wal");
    remove_quietly(fs::path(copy.path) += "-shm");
    remove_quietly(fs::path(copy.path) += "-journal");
    return true;
  });
}

std::vector<fs::path> Store::set_aside_copies_pending_deletion() const {
  std::vector<fs::path> out;
  for (const auto& c : pending_copies_) out.push_back(c.path);
  return out;
}

// ---- reading ------------------------------------------------------------------------

const Entry* Store::get(std::string_view id) const {
  // A linear search. The pointer leads into entries_ and is valid until the list next gains or
  // loses an entry.
  for (const Entry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

// The total counts all matches, while the page stops at the limit; a limit of 0 gives the total
// alone. The pointers in the page become invalid when the list changes, as with get.
QueryPage Store::query(std::string_view text, search::Filter filter, std::size_t limit) const {
  auto positions = search::visible(entries_, text, filter);
  QueryPage page;
  page.total = positions.size();
  for (std::size_t i = 0; i < positions.size() && i < limit; ++i) page.entries.push_back(&entries_[positions[i]]);
  return page;
}

// Returns nothing when the list is empty or holds pinned entries alone.
std::optional<std::int64_t> Store::oldest_unpinned() const {
  std::optional<std::int64_t> oldest;
  for (const Entry& e : entries_)
    if (!e.pinned) oldest = oldest ? std::min(*oldest, e.copied_at) : e.copied_at;
  return oldest;
}

// Builds the name without looking whether the file exists. The id goes into the path unchanged.
fs::path Store::image_path(std::string_view id) const { return dir_ / "Images" / fmt::format("{}.png", id); }

fs::path Store::thumbnail_file(std::string_view name) const { return dir_ / "Thumbnails" / std::string(name); }

std::optional<fs::path> Store::thumbnail_path(const Entry& e) const {
  if (!e.thumbnail) return std::nullopt;
  return thumbnail_file(*e.thumbnail);
}

// Lists entries that could get a thumbnail: none yet, not marked as unavailable, and a single path
// that names an image. If the marks can't be read, more entries are offered rather than none. The
// result holds copies, so it stays valid when the list changes.
std::vector<std::pair<std::string, fs::path>> Store::files_missing_thumbnails() {
  std::unordered_set<std::string> unavailable;
  if (auto st = connection_.prepare("SELECT id FROM thumbnail_unavailable")) {
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      unavailable.insert(st->column_text(0));
    }
  }
  std::vector<std::pair<std::string, fs::path>> out;
  for (const Entry& e : entries_) {
    if (e.thumbnail || unavailable.contains(e.id)) continue;
    auto path = e.single_file_path();
    if (path && classifier::is_image_path(*path)) out.emplace_back(e.id, fs::path(*path));
  }
  return out;
}

// ---- writing one entry --------------------------------------------------------------

StoreResult<void> Store::save(const Entry& entry) {
  // Writes the row and leaves entries_ alone; callers update the list after this has succeeded.
  if (auto r = bind_and_save(connection_, entry); !r) return std::unexpected(db_error(r.error()));
  return {};
}

// Needs entries_ sorted newest first, and keeps it so. With times 50, 40, 40, 10, a new 40 goes to
// index 1.
void Store::insert_sorted(Entry entry) {
  // Before the first entry that is not newer: after strictly newer ones, before ties.
  auto at = std::partition_point(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.copied_at > entry.copied_at; });
  entries_.insert(at, std::move(entry));
}

// Kind and presence of a payload must agree. Entries with a payload are compared by it alone;
// without one, other kinds than images are settled by size and dimensions. For images the file
// contents decide, so without a picture to compare no image is a duplicate.
const Entry* Store::find_duplicate(const Entry& c, const std::optional<fs::path>& picture) const {
  for (const Entry& d : entries_) {
    if (d.kind != c.kind || d.payload.has_value() != c.payload.has_value()) continue;
    if (c.payload) {
      if (*d.payload == *c.payload) return &d;
      continue;
    }
    if (!same_picture_shape(d, c)) continue;
    if (c.kind != Kind::image) return &d;
    // Equal sizes say nothing about the pixels: only the same bytes are the same picture.
    if (picture && same_files(*picture, image_path(d.id))) return &d;
  }
  return nullptr;
}

// Stores a new copy, or refreshes the entry that already has this content. The order is files,
// then row, then list: an error at a file or the row returns with the list untouched. The caller
// learns the final id and whether an earlier entry was replaced.
StoreResult<Recorded> Store::record(Entry e, const std::optional<Thumbnail>& thumbnail,
                                    std::optional<std::string_view> png) {
  const Entry* earlier = nullptr;
  for (const Entry& d : entries_) {
    if (d.kind != e.kind || d.payload.has_value() != e.payload.has_value()) continue;
    // Payloads are compared as text. Pictures need the same shape and, if the bytes were passed
    // in, the same file content; without the bytes the shape is enough.
    if (e.payload ? *d.payload == *e.payload
                  : same_picture_shape(d, e) && (!png || file_holds(image_path(d.id), *png))) {
      earlier = &d;
      break;
    }
  }
  std::optional<std::string> replaced_id;
  if (earlier) {
    // A copy, because `earlier` points into the list and is invalid once remove_from_list has run.
    replaced_id = earlier->id;
    // Keeping the id keeps the image and thumbnail files valid, and makes the save replace the old
    // row instead of adding one.
    e.id = earlier->id;
    // Secrecy is sticky: content once marked secret stays so when it is copied again from
    // elsewhere.
    e.secret = e.secret || earlier->secret;
    e.pinned = e.pinned || earlier->pinned;
    if (!e.agent_session) e.agent_session = earlier->agent_session;
    // Both source fields are taken together, and just when the new copy has neither, so that an id
    // and a name from different applications are never mixed.
    if (!e.source_bundle_id && !e.source_name) {
      e.source_bundle_id = earlier->source_bundle_id;
      e.source_name = earlier->source_name;
    }
    e.thumbnail = earlier->thumbnail;
  }
  // Comes after the merge above, since the pin or the secrecy may be inherited. A secret can't be
  // pinned; a pin would exempt it from expiry or suggest it stays.
  if (e.secret) e.pinned = false;
  if (png) {
    fs::path target = image_path(e.id);
    std::error_code ec;
    // An entry recognised as already present normally has its file, which is then not written
    // again.
    if (!fs::exists(target, ec))
      if (auto w = write_atomic(target, *png); !w) return std::unexpected(w.error());
  }
  // An inherited thumbnail wins over the new one.
  if (!e.thumbnail && thumbnail) {
    auto name = write_thumbnail(e.id, thumbnail->bytes, thumbnail->extension);
    if (!name) return std::unexpected(name.error());
    e.thumbnail = std::move(*name);
  }
  if (auto r = save(e); !r) return std::unexpected(r.error());
  // The entry is taken out and inserted again, as its new time usually means a new position.
  if (replaced_id) remove_from_list({*replaced_id});
  // Built before the entry is moved into the list and its id is gone from `e`.
  Recorded result{e.id, replaced_id.has_value()};
  insert_sorted(std::move(e));
  ++revision_;
  return result;
}

// False means the id is unknown or a secret was to be pinned. Asking for the state the entry
// already has returns true without a write or a new revision.
StoreResult<bool> Store::set_pinned(std::string_view id, bool pinned) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return false;
  if (pinned && it->secret) return false;
  if (it->pinned == pinned) return true;
  auto st = connection_.prepare("UPDATE entries SET pinned = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, pinned ? 1 : 0).bind(2, id);
  if (auto r = st->run(); !r) return std::unexpected(db_error(r.error()));
  // After the update has succeeded, so list and table agree if it fails.
  it->pinned = pinned;
  ++revision_;
  return true;
}

// Returns the bare file name, which is what the thumbnail column stores; thumbnail_file turns it
// into a path.
StoreResult<std::string> Store::write_thumbnail(std::string_view id, std::string_view bytes,
                                                std::string_view extension) {
  std::string name = fmt::format("{}.{}", id, extension);
  if (auto w = write_atomic(thumbnail_file(name), bytes); !w) return std::unexpected(w.error());
  return name;
}

StoreResult<void> Store::set_thumbnail(std::string_view id, std::string_view bytes, std::string_view extension) {
  auto name = write_thumbnail(id, bytes, extension);
  if (!name) return std::unexpected(name.error());
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  // The entry may have been deleted while its thumbnail was being made; that is no error.
  if (it == entries_.end()) return {};
  auto st = connection_.prepare("UPDATE entries SET thumbnail = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, *name).bind(2, id);
  if (auto r = st->run(); !r) return std::unexpected(db_error(r.error()));
  it->thumbnail = std::move(*name);
  ++revision_;
  return {};
}

// Keeps files_missing_thumbnails from offering this entry again, also after a restart. Marking
// twice does no harm, and delete_entries removes the mark with the entry.
StoreResult<void> Store::mark_thumbnail_unavailable(std::string_view id) {
  auto st = connection_.prepare("INSERT OR IGNORE INTO thumbnail_unavailable (id) VALUES (?1)");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, id);
  if (auto r = st->run(); !r) return std::unexpected(db_error(r.error()));
  return {};
}

void Store::remove_files(const Entry& e) {
  // Ids and names come from our own rows; still, never let one reach outside the folders.
  if (e.id.find('/') == std::string::npos && e.id != ".." && e.id != ".") remove_quietly(image_path(e.id));
  if (e.thumbnail && e.thumbnail->find('/') == std::string::npos && *e.thumbnail != ".." && *e.thumbnail != ".")
    remove_quietly(thumbnail_file(*e.thumbnail));
}

// ---- removing -----------------------------------------------------------------------

void Store::remove_from_list(const std::vector<std::string>& ids) {
  std::unordered_set<std::string_view> gone(ids.begin(), ids.end());
  std::erase_if(entries_, [&](const Entry& e) { return gone.contains(e.id); });
}

// Deletes rows and marks in one transaction, then files, then the list entries. The result is the
// number of ids passed in, not of rows found, so callers pass ids taken from the list.
StoreResult<std::size_t> Store::delete_entries(const std::vector<std::string>& ids) {
  if (auto r = connection_.exec("BEGIN DEFERRED"); !r) return std::unexpected(db_error(r.error()));
  auto fail = [&](const DbError& e) -> StoreResult<std::size_t> {
    (void)connection_.exec("ROLLBACK");
    return std::unexpected(db_error(e));
  };
  auto rows = connection_.prepare("DELETE FROM entries WHERE id = ?1");
  if (!rows) return fail(rows.error());
  auto marks = connection_.prepare("DELETE FROM thumbnail_unavailable WHERE id = ?1");
  if (!marks) return fail(marks.error());
  for (const auto& id : ids) {
    for (Statement* st : {&*rows, &*marks}) {
      // A statement that has run must be reset before it can be bound again.
      st->reset();
      st->bind(1, id);
      if (auto r = st->run(); !r) return fail(r.error());
    }
  }
  *rows = Statement();
  *marks = Statement();
  if (auto r = connection_.exec("COMMIT"); !r) {
    // A failed COMMIT can leave the transaction open. Autocommit being off shows that, and a
    // ROLLBACK is needed before another BEGIN can work.
    if (!sqlite3_get_autocommit(connection_.handle())) (void)connection_.exec("ROLLBACK");
    return std::unexpected(db_error(r.error()));
  }
  // Files go after the commit: a deletion that was rolled back must not leave rows whose pictures
  // are gone.
  std::unordered_set<std::string_view> gone(ids.begin(), ids.end());
  for (const Entry& e : entries_)
    if (gone.contains(e.id)) remove_files(e);
  // Copies the blanked pages into the database file and empties the log, which could otherwise
  // still hold the deleted text. A failure is ignored because the rows are already gone; the next
  // open tries again.
  if (auto cp = connection_.prepare("PRAGMA wal_checkpoint(TRUNCATE)")) (void)cp->step();
  ++revision_;
  // Last, because remove_files above still needs the entries.
  remove_from_list(ids);
  return ids.size();
}

StoreResult<bool> Store::remove(std::string_view id) {
  if (!get(id)) return false;
  // The id is copied, so a view of the stored entry's own id may be passed in.
  auto r = delete_entries({std::string(id)});
  if (!r) return std::unexpected(r.error());
  return true;
}

namespace {
// Collects copies of the ids in list order, so they outlast the removal of the entries they came
// from.
template <class Pred>
std::vector<std::string> ids_where(const std::vector<Entry>& entries, Pred pred) {
  std::vector<std::string> ids;
  for (const Entry& e : entries)
    if (pred(e)) ids.push_back(e.id);
  return ids;
}
}  // namespace

StoreResult<std::size_t> Store::clear(bool include_pinned) {
  auto ids = ids_where(entries_, [&](const Entry& e) { return include_pinned || !e.pinned; });
  // Returning early avoids an empty transaction and a new revision without a change.
  if (ids.empty()) return 0;
  return delete_entries(ids);
}

StoreResult<std::size_t> Store::purge_secrets() {
  auto ids = ids_where(entries_, [](const Entry& e) { return e.secret; });
  if (ids.empty()) return 0;
  return delete_entries(ids);
}

// Pinned entries from an excluded application go as well.
StoreResult<std::size_t> Store::purge_excluded(const capture_policy::AppSet& excluded) {
  if (excluded.empty()) return 0;
  auto ids =
      ids_where(entries_, [&](const Entry& e) { return capture_policy::is_excluded(e.source_bundle_id, excluded); });
  if (ids.empty()) return 0;
  return delete_entries(ids);
}

StoreResult<std::size_t> Store::set_retention(const Retention& retention, std::int64_t now_ms) {
  retention_ = retention;
  // Set before the call, because reap does nothing until a retention has been chosen; defaults
  // thus never delete entries.
  retention_applied_ = true;
  return reap(now_ms);
}

StoreResult<std::size_t> Store::reap(std::int64_t now_ms) {
  if (!retention_applied_) return 0;
  // Before the early return below: a copy can be due when no entry is.
  if (!pending_copies_.empty()) delete_expired_copies(now_ms);
  auto dropped = retention_.dropped(entries_, now_ms);
  if (dropped.empty()) return 0;
  // Keep the list's order for the deletion, so the transaction is deterministic.
  auto ids = ids_where(entries_, [&](const Entry& e) { return dropped.contains(e.id); });
  auto removed = delete_entries(ids);
  if (!removed) return removed;
  // Forgets the import markers of the expired entries, which would otherwise make import_status
  // report them as already imported. The other ways of deleting keep the marker.
  auto unmark = connection_.prepare("DELETE FROM ostrand_imports WHERE identifier = ?1");
  if (!unmark) return std::unexpected(db_error(unmark.error()));
  for (const auto& id : ids) {
    unmark->reset();
    // Markers are looked up by the id in upper case: the entry "ab12..." clears the marker
    // "AB12...".
    unmark->bind(1, text::ascii_upper(id));
    if (auto r = unmark->run(); !r) return std::unexpected(db_error(r.error()));
  }
  return removed;
}

// ---- changing in place --------------------------------------------------------------

StoreResult<std::size_t> Store::mark_secret_from(const capture_policy::AppSet& sensitive) {
  if (sensitive.empty()) return 0;
  std::size_t changed = 0;
  // Holds the first error while the loop is left early, so the revision can still be raised for
  // entries changed before it.
  StoreResult<std::size_t> result = 0;
  for (Entry& e : entries_) {
    if (e.secret || !capture_policy::is_excluded(e.source_bundle_id, sensitive)) continue;
    // Clears the pin in the same statement, so the table never holds a row from here that is both
    // secret and pinned. Each entry commits on its own, and earlier changes stay if a later one
    // fails.
    auto st = connection_.prepare("UPDATE entries SET secret = 1, pinned = 0 WHERE id = ?1");
    if (!st) {
      result = std::unexpected(db_error(st.error()));
      break;
    }
    st->bind(1, e.id);
    if (auto r = st->run(); !r) {
      result = std::unexpected(db_error(r.error()));
      break;
    }
    e.secret = true;
    e.pinned = false;
    ++changed;
  }
  if (changed) ++revision_;
  if (!result) return result;
  return changed;
}

// Derives facets and colour again from the stored payloads and writes just the rows where
// something differs, so a second run with the same rules changes nothing.
StoreResult<std::size_t> Store::recompute_facets() {
  std::size_t changed = 0;
  StoreResult<std::size_t> result = 0;
  for (Entry& e : entries_) {
    if (!e.payload) continue;
    Facets facets = classifier::facets(*e.payload);
    // Stays empty without the colour facet, which clears a colour stored earlier.
    std::optional<std::string> color;
    if (facets.contains(Facet::color)) color = classifier::resolve_color(*e.payload);
    if (facets == e.facets && color == e.color) continue;
    auto st = connection_.prepare("UPDATE entries SET facets = ?1, color = ?2 WHERE id = ?3");
    if (!st) {
      result = std::unexpected(db_error(st.error()));
      break;
    }
    st->bind(1, facets_text(facets)).bind(2, color).bind(3, e.id);
    if (auto r = st->run(); !r) {
      result = std::unexpected(db_error(r.error()));
      break;
    }
    e.facets = std::move(facets);
    e.color = std::move(color);
    ++changed;
  }
  // Also reached after an error, since entries updated before it have changed in table and list.
  if (changed) ++revision_;
  if (!result) return result;
  return changed;
}

// ---- imports ------------------------------------------------------------------------

StoreResult<ImportStatus> Store::import_status(std::string_view identifier, const Entry& candidate,
                                               std::optional<std::int64_t> oldest_kept,
                                               const std::optional<fs::path>& candidate_picture) {
  auto st = connection_.prepare("SELECT 1 FROM ostrand_imports WHERE identifier = ?1");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, identifier);
  auto row = st->step();
  if (!row) return std::unexpected(db_error(row.error()));
  bool recorded = *row;
  // A marker whose entry is still stored means already imported. An entry with this id but no
  // marker goes on to the duplicate check.
  if (get(candidate.id)) {
    // The marker exists but the entry is gone. It counts as imported unless it is older than
    // oldest_kept: with a limit of 1000, a time of 1000 is still already imported, while 999 goes
    // on to the duplicate check.
    if (recorded) return ImportStatus::already_imported;
  } else if (recorded && (!oldest_kept || candidate.copied_at >= *oldest_kept)) {
    return ImportStatus::already_imported;
  }
  return find_duplicate(candidate, candidate_picture) ? ImportStatus::duplicate : ImportStatus::fresh;
}

StoreResult<bool> Store::insert_imported(std::string_view identifier, Entry candidate) {
  // The marker is written first, so a candidate turned down below is also remembered as dealt
  // with. An existing marker is left as it is.
  auto st = connection_.prepare("INSERT OR IGNORE INTO ostrand_imports (identifier) VALUES (?1)");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, identifier);
  if (auto r = st->run(); !r) return std::unexpected(db_error(r.error()));
  // The id is taken: storing it would leave two entries with one id, and the files under
  // that id are the stored entry's own, so nothing is removed either.
  if (get(candidate.id)) return false;
  // The candidate's picture is looked for under its own id, so it must have been put there before
  // this call. For a duplicate, that file and the thumbnail are removed again.
  if (find_duplicate(candidate, image_path(candidate.id))) {
    remove_files(candidate);
    return false;
  }
  // Row first, then list, as in record: a failed write leaves the list unchanged.
  if (auto r = save(candidate); !r) return std::unexpected(r.error());
  insert_sorted(std::move(candidate));
  ++revision_;
  return true;
}

}  // namespace quorbit::clipboard
