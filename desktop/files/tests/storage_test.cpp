// Which folder holds the data: the current product's, or the earlier one's while only
// it holds the markers.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/app/tests/temp_folder.h"
#include "desktop/files/storage.h"

namespace quorbit::desktop::storage {
namespace {

namespace fs = std::filesystem;

struct Folders : app::testing::TempFolder {
  const fs::path& home = dir;
  void make(const fs::path& p, bool folder = false) {
    if (folder)
      fs::create_directories(p);
    else
      write(p.lexically_relative(dir));
  }
};

TEST_F(Folders, TheEarlierFolderOnlyWhileItAloneHoldsTheData) {
  auto current = home / "quorbit";
  auto earlier = home / "quorbit.voice";
  // Neither holds a marker (the earlier folder has other files): the current folder.
  make(earlier / "notes.txt");
  EXPECT_EQ(existing_directory(current, data_markers), current);
  // The current folder does not exist and the earlier one holds "Library".
  make(earlier / "Library", true);
  EXPECT_EQ(existing_directory(current, data_markers), earlier);
  // One marker in the current folder keeps the program there.
  make(current / "Library", true);
  EXPECT_EQ(existing_directory(current, data_markers), current);
}

TEST_F(Folders, DevelopmentNamesRenameAndOtherNamesNever) {
  make(home / "quorbit.voice.dev" / "active-library.json");
  EXPECT_EQ(existing_directory(home / "quorbit.dev", data_markers), home / "quorbit.voice.dev");
  make(home / "quorbit.voice" / "active-library.json");
  EXPECT_EQ(existing_directory(home / "Quorbit", data_markers), home / "Quorbit");
  EXPECT_EQ(existing_directory(home / "quorbit-nightly", data_markers), home / "quorbit-nightly");
}

TEST_F(Folders, SettingsMarkersAndBrokenLinks) {
  make(home / "quorbit.voice" / "activity.json");
  EXPECT_EQ(existing_directory(home / "quorbit", settings_markers), home / "quorbit.voice");
  // A marker that is a broken symbolic link counts as absent.
  fs::create_directories(home / "quorbit");
  fs::create_symlink(home / "nowhere", home / "quorbit" / "settings.json");
  EXPECT_EQ(existing_directory(home / "quorbit", settings_markers), home / "quorbit.voice");
}

}  // namespace
}  // namespace quorbit::desktop::storage
