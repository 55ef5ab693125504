// Emptying the trash: planning the journal, carrying it out, and the resumption that
// opening, checking and rebuilding run first (trash.h).
#include "library/trash.h"
#include "core/files/files.h"
#include "core/files/io.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "library/catalog.h"
#include "library/folders.h"
#include "library/library.h"
#include "library/validate.h"

namespace quorbit::library {

using core::json::Value;

Value to_json(const TrashDeletion& journal) {
  Value o = Value::object();
  o["format_version"] = journal.format_version;
  o["item_ids"] = journal.item_ids;
  o["asset_hashes"] = journal.asset_hashes;
  return o;
}

core::json::Result<void> decode(const Value& v, TrashDeletion& out) {
  return core::json::Fields("struct TrashDeletion")
      .required("format_version", out.format_version)
      .required("item_ids", out.item_ids)
      .required("asset_hashes", out.asset_hashes)
      .read(v);
}

bool (*trash::removal_hook)(const fs::path& removed) = nullptr;

namespace {

constexpr std::string_view kJournal = "staging/empty-trash.json";

// The cached pictures of one content hash.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCacheVariants{{
    {"thumbnails-v1", "jpg"},
    {"thumbnails-v2", "png"},
    {"thumbnails-v3", "jpg"},
    {"thumbnails-v3", "png"},
    {"gallery-v1", "jpg"},
    {"gallery-v1", "png"},
}};

// Removes one entry; a path that is already gone counts as removed.
Result<bool> remove_entry(const trash::DeletionEntry& entry) {
  struct stat info {};
  if (::lstat(entry.path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return failure(io_errno(errno));
  }
  if (entry.folder) {
    if (auto r = core::files::remove_tree(entry.path); !r) return failure(io_error(r.error().message));
  } else if (core::files::io::unlink(entry.path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    return failure(io_errno(errno));
  }
  return true;
}

// Whether the library's filesystem has room for the catalogue to be written again twice
// over (its rows are cleared and written anew, both through the write-ahead log), with a
// mebibyte to spare.
bool room_for_rebuild(const fs::path& root) {
  struct statvfs disk {};
  if (::statvfs(root.c_str(), &disk) != 0) return true;  // unknown: the rebuild says
  std::uintmax_t catalogue = 0;
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal"}) {
    std::error_code ec;
    auto size = fs::file_size(root / name, ec);
    if (!ec) catalogue += size;
  }
  const std::uintmax_t available = std::uintmax_t(disk.f_bavail) * disk.f_frsize;
  return available >= 2 * catalogue + (std::uintmax_t(1) << 20);
}

// Removes the content files the journal covers (and their cached pictures), before the
// journal is written; nothing else.
Result<void> make_room_for_journal(const fs::path& root, const TrashDeletion& journal) {
  TrashDeletion files_only;
  files_only.asset_hashes = journal.asset_hashes;
  auto entries = trash::deletion_paths(root, files_only);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    auto removed = remove_entry(entry);
    if (!removed) return std::unexpected(removed.error());
    if (*removed) {
      if (auto r = sync_directory(entry.path.parent_path()); !r) return r;
    }
  }
  return {};
}

// The content hashes a stored-edits file names anywhere in its bytes: every run of
// exactly 64 hexadecimal digits. Used for edits that cannot be read as a record, whose
// pictures must still be kept since nobody can tell which of them the item needs.
Result<void> hashes_named_in(const fs::path& path, std::set<std::string>& out) {
  auto opened = open_nofollow(path, "Expected an ordinary metadata file");
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  std::string run;
  bool too_long = false;
  auto end_run = [&] {
    if (run.size() == 64 && !too_long) out.insert(run);
    run.clear();
    too_long = false;
  };
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failure(io_errno(err));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      bool digit = c >= '0' && c <= '9';
      bool lower = c >= 'a' && c <= 'f';
      bool upper = c >= 'A' && c <= 'F';
      if (!digit && !lower && !upper) {
        end_run();
      } else if (run.size() == 64) {
        too_long = true;
      } else {
        run += upper ? static_cast<char>(c - 'A' + 'a') : c;
      }
    }
  }
  end_run();
  ::close(fd);
  return {};
}

// The three sets a run is planned with.
struct Plan {
  std::set<std::string> trashed_ids;
  std::set<std::string> trashed_hashes;
  std::set<std::string> kept_hashes;
};

Result<void> scan_items(const fs::path& root, Plan& plan) {
  auto paths = archive::item_paths(root);
  if (!paths) return std::unexpected(paths.error());
  for (const auto& path : *paths) {
    auto item = index::read_item_at(root, path);
    if (!item) return std::unexpected(item.error());
    if (item->trashed_at) {
      plan.trashed_ids.insert(item->id);
      trash::collect_asset(item->payload, plan.trashed_hashes);
    } else {
      trash::collect_asset(item->payload, plan.kept_hashes);
    }
  }
  return {};
}

Result<void> scan_revisions(const fs::path& root, Plan& plan) {
  auto folder = checked_path(root, "metadata/revisions");
  if (!folder) return std::unexpected(folder.error());
  if (!exists_following(*folder)) return {};
  std::vector<fs::path> paths;
  if (auto r = archive::collect_json_paths(*folder, 0, paths); !r) return r;
  for (const auto& path : paths) {
    auto revision = read_versioned<Item>(path);
    if (!revision) return std::unexpected(revision.error());
    if (auto r = validate_item(*revision); !r) return r;
    auto own = checked_path(root, revision_relative_path(revision->id, revision->revision_id));
    if (!own) return std::unexpected(own.error());
    if (*own != path) return fail_invalid("Revision is stored at an unexpected path");
    trash::collect_asset(revision->payload,
                         plan.trashed_ids.contains(revision->id) ? plan.trashed_hashes : plan.kept_hashes);
  }
  return {};
}

// Stored edits keep their base picture unless their item is being deleted. Edits that
// cannot be read as a record are not passed over: unless they belong to a trashed item,
// every picture they name is kept, so that damaged edits never cost a kept item its base.
Result<void> scan_edits(const fs::path& root, Plan& plan) {
  auto entries = edits::stored_edits(root);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    if (entry.edits) {
      bool trashed = plan.trashed_ids.contains(entry.edits->item_id);
      (trashed ? plan.trashed_hashes : plan.kept_hashes).insert(entry.edits->base.hash);
      continue;
    }
    const fs::path path = root / entry.relative_path;
    if (plan.trashed_ids.contains(path.stem().string())) continue;
    if (auto r = hashes_named_in(path, plan.kept_hashes); !r) return r;
  }
  return {};
}

}  // namespace

void trash::collect_asset(const Payload& payload, std::set<std::string>& hashes) {
  for (const Asset* asset : payload.assets()) hashes.insert(asset->hash);
}

Result<std::vector<trash::DeletionEntry>> trash::deletion_paths(const fs::path& root, const TrashDeletion& journal) {
  std::vector<DeletionEntry> out;
  auto add = [&](const std::string& relative, bool folder) -> Result<void> {
    auto path = checked_path(root, relative);
    if (!path) return std::unexpected(path.error());
    out.push_back({std::move(*path), folder});
    return {};
  };
  for (const auto& id : journal.item_ids) {
    if (auto r = valid_id(id); !r) return std::unexpected(r.error());
    const std::string revisions = fmt::format("metadata/revisions/{}/{}/{}", id.substr(0, 2), id.substr(2, 2), id);
    for (auto [relative, folder] : {std::pair{item_relative_path(id), false}, std::pair{revisions, true},
                                    std::pair{edits_relative_path(id), false}}) {
      if (auto r = add(relative, folder); !r) return std::unexpected(r.error());
    }
  }
  for (const auto& hash : journal.asset_hashes) {
    if (!is_content_hash(hash)) return fail_invalid("Invalid image checksum in Trash deletion");
    std::vector<std::string> files{asset_relative_path(hash), video::relative_path(hash)};
    for (auto [variant, extension] : kCacheVariants) files.push_back(thumbnail_relative_path(hash, variant, extension));
    for (const auto& relative : files) {
      if (auto r = add(relative, false); !r) return std::unexpected(r.error());
    }
  }
  return out;
}

Result<void> trash::resume_empty_trash(const fs::path& root) {
  const fs::path journal_path = root / kJournal;
  struct stat info {};
  if (::lstat(journal_path.c_str(), &info) != 0) return {};
  auto journal = read_versioned<TrashDeletion>(journal_path);
  if (!journal) return std::unexpected(journal.error());
  auto entries = deletion_paths(root, *journal);
  if (!entries) return std::unexpected(entries.error());
  // The marker goes first, so a catalogue that still lists deleted items is always rebuilt.
  if (auto r = Library::mark_dirty(root); !r) return r;
  if (auto r = folders::forget_items(root, journal->item_ids); !r) return r;
  for (const auto& entry : *entries) {
    auto removed = remove_entry(entry);
    if (!removed) return std::unexpected(removed.error());
    if (!*removed) continue;
    if (auto r = sync_directory(entry.path.parent_path()); !r) return r;
    if (removal_hook && !removal_hook(entry.path)) return failure(io_errno(EINTR));
  }
  if (core::files::io::unlink(journal_path.c_str()) != 0) return failure(io_errno(errno));
  return sync_directory(journal_path.parent_path());
}

Result<void> trash::resume_empty_trash_when_room(const fs::path& root) {
  auto resumed = resume_empty_trash(root);
  if (resumed || !is_no_room(resumed.error()) || exists_following(root / ".index-dirty")) return resumed;
  std::fprintf(stderr, "Emptying the trash waits for room on the disk: %s\n", resumed.error().message.c_str());
  return {};
}

Result<void> Library::resume_empty_trash() { return trash::resume_empty_trash(root()); }

Result<std::vector<std::string>> Library::empty_trash() {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = refuse_invalid_items(); !r) return std::unexpected(r.error());
  Plan plan;
  if (auto r = scan_items(root(), plan); !r) return std::unexpected(r.error());
  if (plan.trashed_ids.empty()) return std::vector<std::string>{};
  if (auto r = scan_revisions(root(), plan); !r) return std::unexpected(r.error());
  if (auto r = scan_edits(root(), plan); !r) return std::unexpected(r.error());

  TrashDeletion journal;
  journal.item_ids.assign(plan.trashed_ids.begin(), plan.trashed_ids.end());
  std::set_difference(plan.trashed_hashes.begin(), plan.trashed_hashes.end(), plan.kept_hashes.begin(),
                      plan.kept_hashes.end(), std::back_inserter(journal.asset_hashes));
  // A journal with an invalid entry is never written.
  if (auto r = trash::deletion_paths(root(), journal); !r) return std::unexpected(r.error());
  auto path = checked_path(root(), kJournal);
  if (!path) return std::unexpected(path.error());
  if (auto r = atomic_json(*path, to_json(journal)); !r) {
    if (!is_no_room(r.error())) return std::unexpected(r.error());
    // No room for the journal (a full disk): the pictures and recordings that only the
    // trashed items use go first, with their cached pictures, and the run goes on in the
    // room they leave. Cut short before the journal is written, it leaves those items in
    // the trash without some of their files, and emptying the trash again finishes them.
    if (auto made = make_room_for_journal(root(), journal); !made) return std::unexpected(made.error());
    if (auto again = atomic_json(*path, to_json(journal)); !again) return std::unexpected(again.error());
  }
  if (auto r = resume_empty_trash(); !r) return std::unexpected(r.error());
  // A rebuild writes the whole catalogue again, which a nearly full disk has no room for
  // even after the deletion, and a rebuild cut short leaves a catalogue that must be
  // rebuilt before the library lists anything. There the deleted items' rows are taken
  // out in place instead, which leaves the catalogue as the rebuild would.
  if (room_for_rebuild(root())) {
    if (auto r = rebuild(); !r) return std::unexpected(r.error());
  } else {
    if (auto r = index::forget(catalog(), root(), journal.item_ids); !r) return std::unexpected(r.error());
    if (auto r = clear_dirty(); !r) return std::unexpected(r.error());
  }
  return journal.item_ids;
}

}  // namespace quorbit::library
