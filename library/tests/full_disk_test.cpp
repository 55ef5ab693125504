// The library on a filesystem without a byte of room: it opens, lists its items and
// empties its trash, whether the last run closed it or was killed with it open.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "library/library.h"
#include "library/tests/library_fixture.h"
#include "library/tests/png_fixture.h"
#include "tests/support/full_disk.h"

namespace quorbit::library {
namespace {

namespace fs = std::filesystem;
using testing::make_png;
using testing::new_item;

// What the library window shows of the catalogue: the counts by collection, the tags
// and the folders with their counts.
std::string shown(Library& lib) {
  auto facets = lib.facets(false);
  auto folders = lib.folders();
  EXPECT_TRUE(facets && folders);
  if (!facets || !folders) return {};
  std::string out = fmt::format("all {} trash {};", facets->collections.all, facets->collections.trash);
  for (const auto& tag : facets->tags) out += fmt::format(" tag {} {};", tag.name, tag.count);
  for (const auto& folder : *folders) out += fmt::format(" folder {} {};", folder.name, folder.count);
  return out;
}

std::vector<std::string> listed(Library& lib, bool in_trash) {
  Query q;
  q.in_trash = in_trash;
  auto page = lib.query(q);
  EXPECT_TRUE(page) << page.error().message;
  std::vector<std::string> ids;
  if (page)
    for (auto& s : page->items) ids.push_back(s.id);
  return ids;
}

TEST(FullDisk, TheLibraryOpensListsAndEmptiesItsTrash) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the last run was killed" : "the last run closed the library");
    test_support::FullDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path root = disk.path() / "lib";
    // Screenshot-sized pictures: what emptying the trash frees is what a user's would.
    const std::string kept_png = make_png(512, 512, 1, true), gone_png = make_png(512, 512, 2, true);
    std::string kept_id, gone_id;
    {
      auto lib = Library::open(disk.path() / "open");
      ASSERT_TRUE(lib) << lib.error().message;
      auto kept = lib->ingest(new_item(NewImage{512, 512}, "kept", {"work"}), kept_png);
      auto gone = lib->ingest(new_item(NewImage{512, 512}, "gone", {"work", "old"}), gone_png);
      auto folder = lib->create_folder("Receipts", std::nullopt);
      ASSERT_TRUE(kept && gone && folder);
      ASSERT_TRUE(lib->move_items({kept->id, gone->id}, folder->id));
      ASSERT_TRUE(lib->set_trashed(gone->id, gone->revision_id, true));
      kept_id = kept->id;
      gone_id = gone->id;
      // A killed run leaves its files as they are while the library is open: the
      // catalogue's write-ahead log and shared memory beside it.
      if (killed) fs::copy(disk.path() / "open", root, fs::copy_options::recursive);
    }
    if (!killed) fs::rename(disk.path() / "open", root);
    if (killed) fs::remove_all(disk.path() / "open");
    ASSERT_TRUE(disk.fill());

    auto lib = Library::open(root);
    ASSERT_TRUE(lib) << lib.error().message;
    EXPECT_EQ(listed(*lib, false), std::vector<std::string>{kept_id});
    EXPECT_EQ(listed(*lib, true), std::vector<std::string>{gone_id});
    auto emptied = lib->empty_trash();
    ASSERT_TRUE(emptied) << emptied.error().message;
    EXPECT_EQ(*emptied, std::vector<std::string>{gone_id});
    EXPECT_EQ(listed(*lib, true), std::vector<std::string>{});
    EXPECT_EQ(listed(*lib, false), std::vector<std::string>{kept_id});
    EXPECT_FALSE(fs::exists(root / asset_relative_path(digest(gone_png))));
    EXPECT_TRUE(fs::exists(root / asset_relative_path(digest(kept_png))));
    EXPECT_FALSE(fs::exists(root / "staging/empty-trash.json"));
    // What it shows is what a catalogue rebuilt from the files shows, once there is room.
    const std::string after = shown(*lib);
    EXPECT_EQ(after, "all 1 trash 0; tag work 1; folder Receipts 1;");
    disk.make_room();
    ASSERT_TRUE(lib->rebuild());
    EXPECT_EQ(shown(*lib), after);
  }
}

// Trashed items too small to make room for the run: emptying fails with the disk's
// sentence, and the library still opens and lists until there is room to empty it.
TEST(FullDisk, AnEmptyingWithoutRoomLeavesTheLibraryReadable) {
  test_support::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const fs::path root = disk.path() / "lib";
  std::string kept_id, gone_id;
  {
    auto lib = Library::open(root);
    ASSERT_TRUE(lib) << lib.error().message;
    auto kept = lib->ingest(new_item(NewImage{8, 8}), make_png(8, 8, 1));
    auto gone = lib->ingest(new_item(NewImage{8, 8}), make_png(8, 8, 2));
    ASSERT_TRUE(kept && gone);
    ASSERT_TRUE(lib->set_trashed(gone->id, gone->revision_id, true));
    kept_id = kept->id;
    gone_id = gone->id;
  }
  ASSERT_TRUE(disk.fill());
  {
    auto lib = Library::open(root);
    ASSERT_TRUE(lib) << lib.error().message;
    auto emptied = lib->empty_trash();
    ASSERT_FALSE(emptied);
    EXPECT_EQ(emptied.error().message, "Library filesystem error: No space left on device (os error 28)");
    EXPECT_EQ(listed(*lib, false), std::vector<std::string>{kept_id});
    EXPECT_EQ(listed(*lib, true), std::vector<std::string>{gone_id});
  }
  auto lib = Library::open(root);
  ASSERT_TRUE(lib) << lib.error().message;
  EXPECT_EQ(listed(*lib, true), std::vector<std::string>{gone_id});
  // With room, the run left waiting is finished first.
  disk.make_room();
  ASSERT_TRUE(lib->empty_trash());
  EXPECT_EQ(listed(*lib, true), std::vector<std::string>{});
  EXPECT_EQ(listed(*lib, false), std::vector<std::string>{kept_id});
}

}  // namespace
}  // namespace quorbit::library
