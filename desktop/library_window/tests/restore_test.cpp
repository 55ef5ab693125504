// Restoring a backup from the command: the two folder pickers, a new folder per restore,
// the location file, the previous library left as it was, and pending saves retried.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_window/restore.h"

namespace quorbit::desktop::library_window {
namespace {

using library_service::save_capture_png;
using library_service::text_pending;

// The starting point is a library with one saved picture, a backup of it and an empty folder to
// restore into. The two paths can use data in their initialisers because the base class is built
// first.
struct Restore : library_service::testing::ServiceTest {
  fs::path backup = data / "Backups" / "one";
  fs::path target = data / "Restores";
  void SetUp() override {
    // The base set-up comes first, since the save below relies on app and state.
    ServiceTest::SetUp();
    auto id = core::new_uuid();
    auto png = std::make_shared<const std::string>(library::testing::make_png(8, 6));
    ASSERT_TRUE(save_capture_png(app, {id, "", 8, 6, false}, png, std::nullopt, ""));
    // Only the parent is made here; the backup folder itself is left for backup() to create.
    fs::create_directories(backup.parent_path());
    fs::create_directories(target);
    auto slot = state->lock_slot();
    ASSERT_TRUE(slot->library->backup(backup));
  }
  // Reads without newline translation. A file that cannot be opened gives an empty string.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Restore, TwoRestoresOfOneBackupMakeTwoLibrariesAndLeaveTheOldOneAlone) {
  // The old root and its manifest are noted before the first restore, because each restore makes
  // another folder the active library.
  auto old_root = fs::canonical(data / "Library");
  auto old_manifest = read(old_root / "library.json");
  // One restore takes two answers, first the backup and then the folder to restore into, so two
  // restores need four lines.
  auto folders = backup.string() + "\n" + target.string() + "\n";
  answer_dialogs(folders + folders);
  for (int i = 0; i < 2; ++i) {
    auto restored = library_restore(app, "library");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(restored->get<std::string>().starts_with("Restored 1 items to ")) << *restored;
    EXPECT_TRUE(restored->get<std::string>().ends_with(". Your previous library is unchanged.")) << *restored;
  }
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(target))
    if (entry.path().filename().string().starts_with("Quorbit-library-")) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 2u);
  auto active = state->lock_slot()->path;
  // Directory iteration has no fixed order, so made[1] need not be the newer folder and either may
  // be the active one.
  EXPECT_TRUE(active == made[0] || active == made[1]);
  // The location file is compared as exact text, so a change in key order or spacing fails here
  // too.
  EXPECT_EQ(read(data / "active-library.json"), R"({"format_version":1,"path":")" + active.string() + R"("})");
  EXPECT_EQ(read(old_root / "library.json"), old_manifest);
  EXPECT_TRUE(library::Library::open(old_root));  // closed and intact
}

TEST_F(Restore, CancellingEitherPickerAnswersNullAndChangesNothing) {
  // The first round cancels the backup picker; the second picks a backup and cancels the target
  // picker.
  for (auto lines : {std::string("cancel\n"), backup.string() + "\ncancel\n"}) {
    answer_dialogs(lines);
    auto cancelled = library_restore(app, "library");
    // Cancelling is a success that carries null, which lets the caller tell it from a restore that
    // failed.
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is_null());
  }
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_FALSE(fs::exists(data / "active-library.json"));
}

TEST_F(Restore, PendingSavesAreRetriedIntoTheRestoredLibrary) {
  auto id = core::new_uuid();
  auto bad = text_pending(core::new_uuid(), "", std::nullopt, "");
  // This payload is not a valid colour, so its retry must fail and leave exactly one save pending
  // beside the good one.
  bad.item.payload = library::NewColor{"not a colour"};
  {
    // Both saves are queued under one lock, which the block releases before library_restore runs.
    auto slot = state->lock_slot();
    slot->pending[id] = text_pending(id, "kept", std::nullopt, "");
    slot->pending[bad.item.id] = bad;
  }
  answer_dialogs(backup.string() + "\n" + target.string() + "\n");
  auto restored = library_restore(app, "library");
  ASSERT_TRUE(restored) << restored.error();
  auto text = restored->get<std::string>();
  // The message counts what is left and then lists the id with its error, so the failed save can
  // be found again.
  EXPECT_NE(
      text.find("\n1 captures still need saving. Keep Quorbit open and retry or export them.\n" + bad.item.id + ": "),
      std::string::npos)
      << text;
  auto slot = state->lock_slot();
  // The good save must have moved into the restored library, and the size of 1 shows that the bad
  // one was kept instead of dropped.
  EXPECT_TRUE(slot->library->get(id));
  EXPECT_EQ(slot->pending.size(), 1u);
}

}  // namespace
}  // namespace quorbit::desktop::library_window
