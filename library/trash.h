// Emptying the trash: every trashed item goes for good with its revisions, its stored
// edits and every content file (with its cached pictures) that nothing kept still
// refers to. The run is journalled, so that an interrupted one is finished the next
// time the library is opened, checked or rebuilt.
//
// staging/empty-trash.json (pretty JSON, every key required, no other key):
//   format_version  u32, always 1
//   item_ids        [item id]  canonical UUIDs, ascending, no duplicates
//   asset_hashes    [hash]     64 lower-case hex digits, ascending, no duplicates
// It exists only while a deletion is in progress: it is written whole before the first
// removal and removed after the last one.
//
// Deletion list, in this order: for each item id its current record (file), its
// revisions folder (folder, removed whole) and its stored edits (file); then for each
// hash its .png and .mp4 objects and its cached pictures (thumbnails-v1 .jpg,
// thumbnails-v2 .png, thumbnails-v3 .jpg and .png, gallery-v1 .jpg and .png). Entries
// that are already gone are skipped, so carrying out a journal twice is harmless.
//
// No threads: the caller holds the library exclusively.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "library/error.h"
#include "library/files.h"
#include "library/types.h"

namespace quorbit::library {

struct TrashDeletion {
  std::uint32_t format_version = 1;
  std::vector<std::string> item_ids;      // items to delete
  std::vector<std::string> asset_hashes;  // content files to delete
  friend bool operator==(const TrashDeletion&, const TrashDeletion&) = default;
};
core::json::Value to_json(const TrashDeletion& journal);
core::json::Result<void> decode(const core::json::Value& v, TrashDeletion& out);

namespace trash {

struct DeletionEntry {
  fs::path path;        // absolute, joined with checked_path
  bool folder = false;  // removed with everything in it
};

// The files and folders a journal covers; fails at the first invalid id or hash.
[[nodiscard]] Result<std::vector<DeletionEntry>> deletion_paths(const fs::path& root, const TrashDeletion& journal);
// Adds the content hashes of a payload: a picture, a recording and its poster, a page picture.
void collect_asset(const Payload& payload, std::set<std::string>& hashes);
// Carries out staging/empty-trash.json when it exists; never touches the catalogue
// (it marks it dirty before removing anything).
[[nodiscard]] Result<void> resume_empty_trash(const fs::path& root);

// The same, for the reads that the journal must not stop: when there is no room on the
// disk for the dirty marker the run writes first, nothing of it that the catalogue shows
// has happened yet (at most files only trashed items use are gone), so the journal waits
// for room and this answers success. Any other failure, and one after the marker, is
// the error.
[[nodiscard]] Result<void> resume_empty_trash_when_room(const fs::path& root);

// Test seam: when set, called after each successful removal; returning false stops the
// run there as if the process had been interrupted.
extern bool (*removal_hook)(const fs::path& removed);

}  // namespace trash
}  // namespace quorbit::library
