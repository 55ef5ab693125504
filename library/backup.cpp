// The archive inventory, backup, restore and verification of a library (backup.h).
#include "library/backup.h"
#include "core/files/files.h"
#include "core/files/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/process/process.h"
#include "core/settings/text.h"
#include "library/folders.h"
#include "library/imports.h"
#include "library/library.h"
#include "library/validate.h"

namespace quorbit::library {

using core::json::Value;

// Builds a list of the files that make up a library archive, then uses it to copy, check, restore
// and publish whole folders. The inventory walks item records, revisions, registries, stored edits
// and content files. Its strict mode serves backup and backup validation, its lenient mode the
// library check, which gathers problems instead of stopping. Backup and restore share one path:
// choose a new destination, fill a hidden work folder beside it with verified copies, check the
// result, then rename the folder into place. An error before the rename leaves the work folder to
// be removed, so a half-filled destination is not published.
Value to_json(const BackupFile& file) {
  Value o = Value::object();
  o["path"] = file.path;
  o["hash"] = file.hash;
  o["byte_length"] = file.byte_length;
  return o;
}

// The files array keeps the order of manifest.files. In a backup that is the order in which the
// inventory's file set is walked.
Value to_json(const BackupManifest& manifest) {
  Value o = Value::object();
  o["format_version"] = manifest.format_version;
  o["library_id"] = manifest.library_id;
  o["created_at"] = manifest.created_at;
  o["complete"] = manifest.complete;
  o["items"] = manifest.items;
  Value files = Value::array();
  for (const auto& f : manifest.files) files.push_back(to_json(f));
  o["files"] = std::move(files);
  return o;
}

core::json::Result<void> decode(const Value& v, BackupFile& out) {
  return core::json::Fields("struct BackupFile")
      .required("path", out.path)
      .required("hash", out.hash)
      .required("byte_length", out.byte_length)
      .read(v);
}

// The keys here must match those written by to_json: backup writes the manifest and then reads it
// back through validate_backup, so a key changed on one side makes every new backup fail.
core::json::Result<void> decode(const Value& v, BackupManifest& out) {
  return core::json::Fields("struct BackupManifest")
      .required("format_version", out.format_version)
      .required("library_id", out.library_id)
      .required("created_at", out.created_at)
      .required("complete", out.complete)
      .required("items", out.items)
      .required("files", out.files)
      .read(v);
}

namespace {

// An inventory step that failed: in strict mode the error ends the walk, in lenient mode
// it becomes the problem "{path}: {error}" and the walk goes on.
Result<bool> handle_inventory_error(const Result<void>& outcome, const fs::path& path, bool strict,
                                    std::vector<std::string>& problems) {
  // Callers get three outcomes: true for a step that passed, false for a failure recorded as a
  // problem, and an error when the walk must end. Testing the result alone therefore detects only
  // the last; the value has to be read to tell the first two apart.
  if (outcome) return true;
  if (strict) return std::unexpected(outcome.error());
  problems.push_back(fmt::format("{}: {}", path.string(), outcome.error().message));
  return false;
}

// Checks one current item record with its revision; adds what it refers to.
struct ItemWalk {
  const fs::path& root;
  archive::ArchiveInventory& out;
  std::map<std::string, Asset>& content;
  std::map<std::string, std::string>& current;  // item id → current revision id
  std::set<std::string>& known;                 // ids of readable item records

  Result<void> check(const fs::path& path) {
    auto item = index::read_item_at(root, path);
    if (!item) return std::unexpected(item.error());
    // The item is recorded before its revision is checked. In lenient mode an item with a damaged
    // revision therefore still counts as known, so its stored edits are examined, and the later
    // search for missing revisions still sees it.
    out.files.insert(item_relative_path(item->id));
    current[item->id] = item->revision_id;
    known.insert(item->id);
    auto revision_path = checked_path(root, revision_relative_path(item->id, item->revision_id));
    if (!revision_path) return std::unexpected(revision_path.error());
    auto revision = read_versioned<Item>(*revision_path);
    if (!revision) return std::unexpected(revision.error());
    // The current record has to equal the revision it names in full, so a change to one without
    // the other is caught even when both are valid on their own.
    if (!(*revision == *item)) {
      return fail_invalid(fmt::format("Current metadata and immutable revision disagree: {}", item->id));
    }
    for (const Asset* asset : item->payload.assets()) {
      if (auto r = archive::add_asset(content, *asset); !r) return r;
    }
    return {};
  }
};

// Checks one revision file: valid, at its own path, its content recorded.
Result<void> check_revision(const fs::path& root, const fs::path& path, archive::ArchiveInventory& out,
                            std::map<std::pair<std::string, std::string>, std::optional<std::string>>& revisions,
                            std::map<std::string, Asset>& content) {
  auto revision = read_versioned<Item>(path);
  if (!revision) return std::unexpected(revision.error());
  if (auto r = validate_item(*revision); !r) return r;
  const std::string relative = revision_relative_path(revision->id, revision->revision_id);
  // The path is rebuilt from the ids inside the record and compared with where the file was found.
  // A revision of item A lying in the place of item B's is refused here, before it can enter the
  // file list or the revision map.
  if (root / relative != path) return fail_invalid("Revision is stored at an unexpected path");
  out.files.insert(relative);
  revisions[{revision->id, revision->revision_id}] = revision->parent_revision_id;
  for (const Asset* asset : revision->payload.assets()) {
    if (auto r = archive::add_asset(content, *asset); !r) return r;
  }
  return {};
}

// A registry file, when present, is read with its own reader (any failure is a problem
// with the file) and then belongs to the archive.
template <class Read>
Result<void> registry_file(const fs::path& root, std::string_view relative, bool strict, archive::ArchiveInventory& out,
                           Read read) {
  auto path = checked_path(root, relative);
  if (!path) return std::unexpected(path.error());
  struct stat info {};
  // A registry is optional: when lstat fails, the function succeeds and lists nothing. Because
  // lstat does not follow links, a symbolic link counts as present and goes on to the reader.
  if (::lstat(path->c_str(), &info) != 0) return {};
  auto registry = read();
  Result<void> readable = registry ? Result<void>{} : std::unexpected(registry.error());
  // Only a strict failure leaves here. In lenient mode a damaged registry gives false, which is
  // still a success value, so the problem is recorded and the file is listed below all the same.
  if (auto r = handle_inventory_error(readable, *path, strict, out.problems); !r) return std::unexpected(r.error());
  out.files.insert(std::string(relative));
  return {};
}

// Makes a hidden work folder "{prefix}XXXXXX" in parent, never reusing an existing name.
Result<fs::path> make_work_folder(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string random = new_id();
    std::erase(random, '-');
    fs::path folder = parent / fmt::format("{}{}", prefix, random.substr(0, 6));
    // mkdir both tests and claims the name in one step, so two processes drawing the same six
    // characters cannot share a folder. Only a name already taken leads to another draw; errors
    // such as a missing permission are returned at once.
    if (core::files::io::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST) return failure(io_errno(errno));
  }
  return failure(io_errno(EEXIST));
}

// Removes the work folder with everything in it unless it was published.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  // Copying is forbidden because two owners would both remove the same folder, possibly while one
  // of them was still in use.
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    if (!path_.empty()) (void)core::files::remove_tree(path_);
  }
  const fs::path& path() const { return path_; }
  // Call this once the folder has been renamed to its destination. The empty path is what tells
  // the destructor to remove nothing.
  void published() { path_.clear(); }

 private:
  fs::path path_;
};

Result<void> copy_bytes(int from, int to) {
  std::string buffer(kDigestPiece, '\0');
  for (;;) {
    ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(io_errno(errno));
    }
    if (n == 0) return {};
    // A write may take fewer bytes than asked. If 1000 bytes were read and the first write takes
    // 600, done becomes 600 and the next call offers the remaining 400. An interrupted write
    // leaves done unchanged and is tried again.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = core::files::io::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return failure(io_errno(errno));
      }
      done += w;
    }
  }
}

// Adds the sentence unless the query counts exactly the expected number.
void check_count(core::sqlite::Database& db, std::string_view sql, std::uint64_t expected, std::string_view sentence,
                 std::vector<std::string>& problems) {
  auto stmt = db.prepare(sql);
  // The answer starts as a mismatch, so a query that cannot be prepared, fails to run or gives no
  // row is reported with the same sentence as a wrong count.
  bool same = false;
  if (stmt) {
    auto row = stmt->step();
    same = row && *row && static_cast<std::uint64_t>(stmt->column_int(0)) == expected;
  }
  if (!same) problems.emplace_back(sentence);
}

// SQLite's own checks and the counts of both tables against the archive's item count.
// Every statement is finished before the next runs, so no read stays open across the
// full-text check.
void check_catalogue(core::sqlite::Database& db, std::uint64_t items, std::vector<std::string>& problems) {
  std::optional<std::string> quick_error;
  // A healthy database answers with the single row "ok". Otherwise the first row's text becomes
  // the problem, and further rows are not read. The statement is declared inside the if, so it is
  // destroyed at the end of the chain, before the counts run.
  if (auto quick = db.prepare("PRAGMA quick_check"); !quick) {
    quick_error = quick.error().message;
  } else if (auto row = quick->step(); !row) {
    quick_error = row.error().message;
  } else if (!*row || quick->column_text(0) != "ok") {
    quick_error = *row ? quick->column_text(0) : std::string("no result");
  }
  if (quick_error) problems.push_back(fmt::format("Search catalog: {}", *quick_error));
  check_count(db, "SELECT COUNT(*) FROM items", items,
              "Search catalog item count differs from the archive; rebuild the index", problems);
  check_count(db, "SELECT COUNT(*) FROM item_search", items,
              "Full-text index item count differs from the archive; rebuild the index", problems);
  // This insert is a command to the full-text index and stores no row. Success means the step
  // completes without a row, which is why both an error and a returned row count as a failure.
  if (auto check = db.prepare("INSERT INTO item_search(item_search) VALUES('integrity-check')"); !check) {
    problems.push_back(fmt::format("Full-text index integrity: {}; rebuild the index", check.error().message));
  } else if (auto row = check->step(); !row || *row) {
    std::string detail = row ? std::string("unexpected result") : row.error().message;
    problems.push_back(fmt::format("Full-text index integrity: {}; rebuild the index", detail));
  }
}

}  // namespace

// ---- the inventory ----------------------------------------------------------------------

Result<void> archive::add_asset(std::map<std::string, Asset>& content, const Asset& asset) {
  // emplace leaves an existing entry alone and returns its position, so one checksum has one entry
  // however many records use it. A second record giving the same checksum as image/png where the
  // first said image/jpeg is refused, and the map stays unchanged.
  auto [at, inserted] = content.emplace(asset.hash, asset);
  if (inserted) return {};
  const Asset& stored = at->second;
  if (stored.relative_path != asset.relative_path || stored.mime_type != asset.mime_type ||
      stored.byte_length != asset.byte_length || stored.width != asset.width || stored.height != asset.height) {
    return fail_invalid("The same asset checksum has inconsistent metadata");
  }
  return {};
}

// Content files are collected from all records first and verified at the end. The file list is a
// set, so a path reached through several records appears once.
Result<archive::ArchiveInventory> archive::inventory(const fs::path& root, bool strict) {
  ArchiveInventory out;
  auto report = [&](const Result<void>& outcome, const fs::path& path) {
    return handle_inventory_error(outcome, path, strict, out.problems);
  };

  // 1-2. The manifest and the item records; failures here are fatal in both modes.
  auto manifest_path = checked_path(root, "library.json");
  if (!manifest_path) return std::unexpected(manifest_path.error());
  auto manifest = read_versioned<Manifest>(*manifest_path);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto r = valid_id(manifest->library_id); !r) return std::unexpected(r.error());
  out.files.insert("library.json");
  auto item_paths = archive::item_paths(root);
  if (!item_paths) return std::unexpected(item_paths.error());

  // 3. Current records, each with its immutable revision.
  std::map<std::string, Asset> content;
  std::map<std::string, std::string> current;
  std::set<std::string> known;
  ItemWalk walk{root, out, content, current, known};
  for (const auto& path : *item_paths) {
    auto passed = report(walk.check(path), path);
    if (!passed) return std::unexpected(passed.error());
    // The bool adds 1 for an item that passed and 0 for one whose failure was recorded. With ten
    // records of which one is damaged, the lenient count is 9.
    out.items += *passed;
  }

  // 4-5. The registries.
  if (auto r = registry_file(root, "metadata/folders.json", strict, out, [&] { return folders::read_registry(root); });
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = registry_file(root, "metadata/imports.json", strict, out, [&] { return imports::read_registry(root); });
      !r) {
    return std::unexpected(r.error());
  }

  // 6-7. Every revision file, then the revision chains.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> revisions;
  auto revisions_folder = checked_path(root, "metadata/revisions");
  if (!revisions_folder) return std::unexpected(revisions_folder.error());
  // A missing revisions folder is not an error in itself. Any current item would already have
  // failed, since its check reads the revision file.
  if (exists_following(*revisions_folder)) {
    std::vector<fs::path> paths;
    if (auto r = archive::collect_json_paths(*revisions_folder, 0, paths); !r) return std::unexpected(r.error());
    for (const auto& path : paths) {
      if (auto r = report(check_revision(root, path, out, revisions, content), path); !r) {
        return std::unexpected(r.error());
      }
    }
  }
  for (const auto& [key, parent] : revisions) {
    // A revision without a parent starts a chain. Otherwise the parent must exist under the same
    // item id: if revision r3 names r2 and only r1 and r3 were read, r3 is reported. This has to
    // wait until all revision files are in the map, because a child may be read before its parent.
    if (!parent || revisions.contains({key.first, *parent})) continue;
    auto missing = fail_invalid(fmt::format("Revision {} is missing its parent {}", key.second, *parent));
    if (auto r = report(Result<void>(missing), root); !r) return std::unexpected(r.error());
  }
  for (const auto& [id, revision] : current) {
    if (revisions.contains({id, revision})) continue;
    if (auto r = report(Result<void>(fail_invalid("An item is missing its immutable revision")), root); !r) {
      return std::unexpected(r.error());
    }
  }

  // 8. Stored edits of known items; damaged ones are left out of a backup, reported by a check.
  auto stored = edits::stored_edits(root);
  if (!stored) return std::unexpected(stored.error());
  for (const auto& entry : *stored) {
    const fs::path path = root / entry.relative_path;
    auto checked = [&]() -> Result<void> {
      if (!entry.edits) return std::unexpected(entry.edits.error());
      // Edits of an item that was not readable are passed over without a problem and stay out of
      // the file list. This relies on the item walk having filled known earlier.
      if (!known.contains(entry.edits->item_id)) return {};
      const Asset& base = entry.edits->base;
      auto base_path = checked_path(root, base.relative_path);
      if (!base_path) return std::unexpected(base_path.error());
      // The base image is verified before it joins content. Were it added first, a damaged base
      // would fail the content check below, and in strict mode one bad edit would stop the whole
      // backup.
      if (auto r = verify_asset_file(*base_path, base.hash, base.byte_length); !r) return r;
      // Refused before anything is added, so damaged edits leave the map as it was.
      if (auto r = add_asset(content, base); !r) return r;
      out.files.insert(entry.relative_path);
      return {};
    }();
    if (!checked && !strict) out.problems.push_back(fmt::format("{}: {}", path.string(), checked.error().message));
  }

  // 9. Every content file the records refer to.
  for (const auto& [hash, asset] : content) {
    auto verified = [&]() -> Result<void> {
      auto path = checked_path(root, asset.relative_path);
      if (!path) return std::unexpected(path.error());
      return verify_asset_file(*path, asset.hash, asset.byte_length);
    }();
    auto passed = report(verified, root / asset.relative_path);
    if (!passed) return std::unexpected(passed.error());
    // In lenient mode a content file that failed its check is reported but not listed as part of
    // the archive.
    if (*passed) out.files.insert(asset.relative_path);
  }
  // This counts distinct checksums, including files that failed verification in lenient mode. Two
  // items sharing one image add 1.
  out.media_files = content.size();
  return out;
}

// ---- copying and publishing ----------------------------------------------------------------

Result<BackupFile> archive::copy_verified(const fs::path& source, const fs::path& destination_root,
                                          std::string_view relative) {
  auto target = checked_path(destination_root, relative);
  if (!target) return std::unexpected(target.error());
  if (auto slash = relative.rfind('/'); slash != std::string_view::npos) {
    std::string_view folder = relative.substr(0, slash);
    if (!core::settings::text::is_utf8(folder)) return fail_invalid("Nonportable backup path.");
    if (auto r = create_safe_dir(destination_root, folder); !r) return std::unexpected(r.error());
  }
  // The digest is taken before the copy and compared with the finished target below. If the source
  // changes between the two reads, the copy no longer matches and the call fails.
  auto source_digest = file_digest(source);
  if (!source_digest) return std::unexpected(source_digest.error());
  auto from = open_nofollow(source, "Expected an ordinary archive file");
  if (!from) return std::unexpected(from.error());
  // O_EXCL makes an existing target an error, so a copy never overwrites a file, and O_NOFOLLOW
  // refuses a link as the last part of the path.
  int to = core::files::io::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (to < 0) {
    // errno is saved before close, which may change it.
    int err = errno;
    ::close(*from);
    return failure(io_errno(err));
  }
  auto copied = copy_bytes(*from, to);
  ::close(*from);
  if (copied && core::files::io::fsync(to) != 0) copied = failure(io_errno(errno));
  // The target is closed whatever happened before, and a close error is reported only if nothing
  // failed earlier, so the first cause is kept.
  if (::close(to) != 0 && copied) copied = failure(io_errno(errno));
  if (!copied) return std::unexpected(copied.error());
  if (auto r = verify_asset_file(*target, source_digest->hash, source_digest->length); !r) {
    return std::unexpected(r.error());
  }
  // Syncing the file secures its bytes; its name lives in the folder, which needs a sync of its
  // own to survive a crash.
  if (auto r = sync_directory(target->parent_path()); !r) return std::unexpected(r.error());
  return BackupFile{std::string(relative), source_digest->hash, source_digest->length};
}

Result<archive::Destination> archive::new_destination(const fs::path& requested, const fs::path& outside) {
  if (exists_following(requested)) {
    return fail_invalid("Choose a new destination directory; existing directories are never overwritten");
  }
  // Trailing slashes would leave the path without a last component, so "/backups/home//" is cut to
  // "/backups/home", whose name is "home". A lone "/" is kept and then refused for having no name.
  std::string text = requested.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed(text);
  const fs::path name = trimmed.filename();
  if (name.empty() || name == "." || name == ".." || name == "/") {
    return fail_invalid("The backup destination requires a folder name");
  }
  std::error_code ec;
  // The parent must already exist, because canonical fails on a missing path. It also resolves
  // links, so the comparison below works on the real location. A bare name such as "copy" is taken
  // relative to the current folder.
  fs::path parent = fs::canonical(trimmed.has_parent_path() ? trimmed.parent_path() : fs::path("."), ec);
  if (ec) return failure(io_error(ec.message()));
  Destination out{parent, parent / name};
  // The comparison goes by path component, not by character. With outside as /data/lib, the
  // destination /data/lib/copy uses up all of outside and is refused, while /data/library differs
  // at the last component and is accepted.
  auto [rest, _] = std::mismatch(outside.begin(), outside.end(), out.path.begin(), out.path.end());
  if (rest == outside.end()) return fail_invalid("Choose a destination outside the source library");
  return out;
}

Result<void> archive::publish_directory(const fs::path& work, const fs::path& destination) {
  // The destination is made empty first and the work folder renamed onto it: a rename
  // alone would replace an empty folder that appeared meanwhile.
  if (core::files::io::mkdir(destination.c_str(), 0777) != 0) return failure(io_errno(errno));
  if (core::files::io::rename(work.c_str(), destination.c_str()) != 0) {
    int err = errno;
    (void)core::files::io::rmdir(destination.c_str());
    return failure(io_errno(err));
  }
  return sync_directory(destination.parent_path());
}

// ---- validating a backup -------------------------------------------------------------------

Result<BackupManifest> archive::validate_backup(const fs::path& folder) {
  auto path = checked_path(folder, "backup.json");
  if (!path) return std::unexpected(path.error());
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return failure(io_errno(errno));
  if (!S_ISREG(info.st_mode)) return fail_invalid("Expected an ordinary backup manifest file");
  auto manifest = read_versioned<BackupManifest>(*path);
  if (!manifest) return manifest;
  if (auto r = valid_id(manifest->library_id); !r) return std::unexpected(r.error());
  if (!manifest->complete) return fail_invalid("The backup is incomplete");
  std::set<std::string> listed;
  for (const auto& file : manifest->files) {
    // A repeated path has to be refused here, since the set comparison further down could not show
    // it.
    if (!listed.insert(file.path).second) return fail_invalid("Backup lists the same file more than once");
    auto file_path = checked_path(folder, file.path);
    if (!file_path) return std::unexpected(file_path.error());
    if (auto r = verify_asset_file(*file_path, file.hash, file.byte_length); !r) return std::unexpected(r.error());
  }
  auto library_path = checked_path(folder, "library.json");
  if (!library_path) return std::unexpected(library_path.error());
  auto library = read_versioned<Manifest>(*library_path);
  if (!library) return std::unexpected(library.error());
  if (library->library_id != manifest->library_id) {
    return fail_invalid("Backup library identity does not match its archive");
  }
  auto found = inventory(folder, true);
  if (!found) return std::unexpected(found.error());
  // The comparison works both ways: a file the records need but the manifest omits fails, and so
  // does a listed file that no record refers to. backup.json itself belongs to neither set.
  if (listed != found->files || manifest->items != found->items) {
    return fail_invalid("Backup manifest does not match the complete archive inventory");
  }
  return manifest;
}

// ---- the library's operations ----------------------------------------------------------------

Result<fs::path> Library::metadata_path(std::string_view id) const {
  auto item = get(id);
  if (!item) return std::unexpected(item.error());
  return checked_path(root(), item_relative_path(id));
}

Result<BackupReport> Library::backup(const fs::path& destination) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = refuse_invalid_items(); !r) return std::unexpected(r.error());
  // Strict mode means any damaged record, revision or content file stops the backup before a
  // folder is made. Damaged stored edits are the exception: they are left out.
  auto found = archive::inventory(root(), true);
  if (!found) return std::unexpected(found.error());
  auto target = archive::new_destination(destination, root());
  if (!target) return std::unexpected(target.error());
  auto made = make_work_folder(target->parent, ".quorbit-backup-");
  if (!made) return std::unexpected(made.error());
  WorkFolder work(*made);

  // The record says complete from the start, but it is written to disk only after every file has
  // been copied, so an interrupted copy has no backup.json at all.
  BackupManifest record{1, manifest().library_id, now(clock()), true, found->items, {}};
  BackupReport report{core::process::replace_invalid_utf8(target->path.string()), found->items, found->media_files, 0};
  for (const auto& relative : found->files) {
    auto source = checked_path(root(), relative);
    if (!source) return std::unexpected(source.error());
    auto copied = archive::copy_verified(*source, work.path(), relative);
    if (!copied) return std::unexpected(copied.error());
    report.bytes += copied->byte_length;
    record.files.push_back(std::move(*copied));
  }
  if (auto r = atomic_bytes(work.path() / "backup.json", core::json::to_pretty(to_json(record))); !r) {
    return std::unexpected(r.error());
  }
  // The work folder is read back with the same validation that restore uses, so a backup that
  // restore would refuse is not published.
  if (auto r = archive::validate_backup(work.path()); !r) return std::unexpected(r.error());
  if (auto r = sync_directory(work.path()); !r) return std::unexpected(r.error());
  if (auto r = archive::publish_directory(work.path(), target->path); !r) return std::unexpected(r.error());
  work.published();
  return report;
}

Result<Verification> Library::verify() {
  // Lenient mode lets one run report many problems. An error is returned only when the check
  // itself cannot go on, for example when library.json is unreadable; damage found along the way
  // ends up in problems and makes ok false.
  auto found = archive::inventory(root(), false);
  if (!found) return std::unexpected(found.error());
  Verification out;
  out.problems = std::move(found->problems);
  out.items = found->items;
  out.media_files = found->media_files;
  auto& db = catalog();

  check_catalogue(db, found->items, out.problems);

  auto paths = archive::item_paths(root());
  if (!paths) return std::unexpected(paths.error());
  auto revision = db.prepare("SELECT revision_id FROM items WHERE id=?1");
  for (const auto& path : *paths) {
    auto item = index::read_item_at(root(), path);
    // An unreadable item was already reported by the inventory, so it is skipped here and not
    // listed twice.
    if (!item) continue;
    bool current = false;
    if (revision) {
      revision->reset();
      revision->bind(1, item->id);
      auto row = revision->step();
      current = row && *row && revision->column_text(0) == item->revision_id;
      // The second reset ends the read as soon as the text has been compared, so the statement
      // holds nothing open between items or during the folder check that follows. If the statement
      // could not be prepared, every readable item is reported as outdated.
      revision->reset();
    }
    if (!current) {
      out.problems.push_back(
          fmt::format("Search catalog has an outdated revision for {}; rebuild the index", item->id));
    }
  }
  if (auto r = folders::verify_projection(db, root()); !r) out.problems.push_back(r.error().message);
  out.ok = out.problems.empty();
  return out;
}

Result<BackupReport> restore_backup(const fs::path& backup, const fs::path& destination, const core::Clock& clock) {
  std::error_code ec;
  const fs::path source = fs::canonical(backup, ec);
  if (ec) return failure(io_error(ec.message()));
  auto manifest = archive::validate_backup(source);
  if (!manifest) return std::unexpected(manifest.error());
  auto target = archive::new_destination(destination, source);
  if (!target) return std::unexpected(target.error());
  auto made = make_work_folder(target->parent, ".quorbit-restore-");
  if (!made) return std::unexpected(made.error());
  WorkFolder work(*made);

  BackupReport report{core::process::replace_invalid_utf8(target->path.string()), manifest->items, 0, 0};
  for (const auto& file : manifest->files) {
    auto from = checked_path(source, file.path);
    if (!from) return std::unexpected(from.error());
    auto copied = archive::copy_verified(*from, work.path(), file.path);
    if (!copied) return std::unexpected(copied.error());
    // copy_verified proves only that the copy equals the source as it was read just now. Comparing
    // with the manifest catches a backup file that changed after validate_backup had accepted it.
    if (copied->hash != file.hash || copied->byte_length != file.byte_length) {
      return fail_invalid("Backup changed during restore; no library was published");
    }
    // The comparison yields 1 or 0, so only paths under objects/ are counted as media.
    report.media_files += file.path.starts_with("objects/");
    report.bytes += file.byte_length;
  }
  {
    // The restored library is opened and verified while still in the work folder, so a failure
    // here publishes nothing. The block closes the library before the folder is synced and
    // renamed.
    auto library = Library::open(work.path(), clock);
    if (!library) return std::unexpected(library.error());
    auto checked = library->verify();
    if (!checked) return std::unexpected(checked.error());
    if (!checked->ok) {
      std::string joined;
      for (const auto& problem : checked->problems) joined += (joined.empty() ? "" : "; ") + problem;
      return fail_invalid(joined);
    }
    // The checkpoint moves what is still in the write-ahead log into the database file and cuts
    // the log to zero length, so the published catalogue does not depend on a leftover log.
    if (auto r = library->catalog().exec("PRAGMA wal_checkpoint(TRUNCATE);"); !r) {
      return failure(db_error(r.error()));
    }
  }
  if (auto r = sync_directory(work.path()); !r) return std::unexpected(r.error());
  if (auto r = archive::publish_directory(work.path(), target->path); !r) return std::unexpected(r.error());
  work.published();
  return report;
}

}  // namespace quorbit::library
