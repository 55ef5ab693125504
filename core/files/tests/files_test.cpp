/*
 * Exercises the file helpers against a real file system, in a fresh temporary folder per test that
 * is deleted afterwards. The tests build a small tree with plain library calls, run one helper on
 * it, then check the contents, the permission bits and the names left in the folder. Listing the
 * names is how leftover temporary files are caught, since dot files are listed too. Several tests
 * plant a symbolic link to something outside the tree under test and check that it is refused or
 * that its target is untouched.
 */
#include "core/files/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace quorbit::core::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/quorbit-files-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  // remove_all deletes symbolic links themselves and not their targets, so the links the tests
  // plant to outside places do no harm here.
  void TearDown() override { fs::remove_all(root_); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_)) out.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets the tests compare against a fixed
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path root_;
};

TEST_F(FilesTest, AtomicReplaceWritesWithModeAndLeavesNothingElse) {
  auto path = root_ / "settings.json";
  ASSERT_TRUE(atomic_replace(path, "first", {.mode = 0600, .before_rename = {}}));
  // The second write covers replacing an existing target, the first creating one.
  ASSERT_TRUE(atomic_replace(path, "second", {.mode = 0600, .before_rename = {}}));
  EXPECT_EQ(*read_file(path, 100), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

// lstat reports on a link itself rather than its target, and the 07777 mask also exposes stray
// setuid, setgid or sticky bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(FilesTest, ANewFileIsPrivateUnlessAskedOtherwise) {
  ASSERT_TRUE(atomic_replace(root_ / "activity.json", "{}"));
  EXPECT_EQ(mode_of(root_ / "activity.json"), 0600u);
}

TEST_F(FilesTest, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesAreLeftAsTheyAre) {
  const mode_t before = ::umask(022);  // a usual desktop umask, which would leave new folders 0755
  fs::create_directory(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms(0755));
  // These are EXPECT and not ASSERT so that a failure still reaches the line restoring the umask,
  // which belongs to the whole process.
  EXPECT_TRUE(create_private_folders(root_ / "shared" / "quorbit" / "Library" / "objects"));
  EXPECT_TRUE(create_private_folders(root_ / "shared" / "quorbit"));  // there already
  ::umask(before);
  EXPECT_EQ(mode_of(root_ / "shared"), 0755u);
  for (auto folder : {root_ / "shared" / "quorbit", root_ / "shared" / "quorbit" / "Library",
                      root_ / "shared" / "quorbit" / "Library" / "objects"})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  std::ofstream(root_ / "file") << "x";
  // A regular file stands where a parent folder is needed, so creation has to fail.
  EXPECT_FALSE(create_private_folders(root_ / "file" / "below"));
}

TEST_F(FilesTest, TighteningNarrowsWhatWasLeftOpenAndFollowsNoLink) {
  const fs::path outside = root_ / "outside.txt", tree = root_ / "quorbit";
  std::ofstream(outside) << "not ours to change";
  fs::permissions(outside, fs::perms(0644));
  fs::create_directories(tree / "ClipboardHistory" / "Images");
  std::ofstream(tree / "settings.json") << "{}";
  std::ofstream(tree / "ClipboardHistory" / "history.sqlite3-wal") << "x";
  std::ofstream(tree / "ClipboardHistory" / "Images" / "a.png") << "x";
  // The link leads to a 0644 file outside the tree; a chmod that followed it would narrow that
  // file, which the last check would show.
  fs::create_symlink(outside, tree / "link");
  struct Entry {
    fs::path path;
    mode_t before, after;
  };
  // Images is already 0700 but holds a 0604 file, so the walk must enter folders that need no
  // change themselves.
  const Entry entries[] = {
      {tree, 0755, 0700},
      {tree / "ClipboardHistory", 0775, 0700},
      {tree / "ClipboardHistory" / "Images", 0700, 0700},
      {tree / "settings.json", 0644, 0600},
      {tree / "ClipboardHistory" / "history.sqlite3-wal", 0666, 0600},
      {tree / "ClipboardHistory" / "Images" / "a.png", 0604, 0600},
  };
  // Modes are set after creation, so the starting state does not depend on the umask.
  for (const auto& e : entries) fs::permissions(e.path, fs::perms(e.before));
  tighten_private_tree(tree);
  for (const auto& e : entries) EXPECT_EQ(mode_of(e.path), e.after) << e.path;
  EXPECT_EQ(mode_of(outside), 0644u);
}

TEST_F(FilesTest, InterruptedBeforeRenameKeepsTheOldFileWholeAndNoTemporary) {
  auto path = root_ / "state.json";
  ASSERT_TRUE(atomic_replace(path, "old contents"));
  bool saw_temporary = false;
  auto result = atomic_replace(path, "new contents", {.mode = 0644, .before_rename = [&](const fs::path& tmp) {
                                                        saw_temporary = fs::exists(tmp);
                                                        // Returning false stops the write just before the
                                                        // rename, with the new data complete in the
                                                        // temporary file. The flag recorded above proves
                                                        // that the callback ran and that the file existed
                                                        // then.
                                                        return false;
                                                      }});
  EXPECT_FALSE(result);
  EXPECT_TRUE(saw_temporary);
  EXPECT_EQ(*read_file(path, 100), "old contents");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(FilesTest, StaleTemporariesOfTheFileGoAndEverythingElseStays) {
  auto path = root_ / "settings.json";
  ASSERT_TRUE(atomic_replace(path, "kept"));
  // The first two names have twelve hex digits, in lower and upper case, and must go. The others
  // stay: one has four digits, one belongs to activity.json and one lacks the pattern altogether.
  for (const char* name : {".settings.json.0123456789ab.tmp", ".settings.json.ABCDEF012345.tmp",
                           ".settings.json.0123.tmp", ".activity.json.0123456789ab.tmp", "notes.tmp"}) {
    std::ofstream(root_ / name) << "x";
  }
  remove_stale_temporaries(path);
  // Byte order puts names starting with a dot before those starting with a letter.
  EXPECT_EQ(names(), (std::vector<std::string>{".activity.json.0123456789ab.tmp", ".settings.json.0123.tmp",
                                               "notes.tmp", "settings.json"}));
  EXPECT_EQ(*read_file(path, 100), "kept");
}

TEST_F(FilesTest, RemoveTreeRemovesFoldersWithoutFollowingLinks) {
  fs::create_directories(root_ / "tree/a/b");
  std::ofstream(root_ / "tree/a/b/file") << "x";
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside/kept") << "x";
  // Deleting through this link would empty the outside folder, so the kept file shows that only
  // the link was removed.
  fs::create_symlink(root_ / "outside", root_ / "tree/link");
  ASSERT_TRUE(remove_tree(root_ / "tree"));
  EXPECT_FALSE(fs::exists(root_ / "tree"));
  EXPECT_TRUE(fs::exists(root_ / "outside/kept"));
  EXPECT_TRUE(remove_tree(root_ / "tree"));  // already gone
}

TEST_F(FilesTest, MoveAsideTwiceInOneSecondKeepsBoth) {
  auto path = root_ / "shares.json";
  std::ofstream(path) << "one";
  auto first = move_aside(path);
  // The first call has moved the file away, so this creates a new one under the old name. The
  // temporary stream closes at the end of the statement, which puts the bytes in the file before
  // the next call.
  std::ofstream(path) << "two";
  auto second = move_aside(path);
  ASSERT_TRUE(first && second);
  // Both calls usually fall in the same second, so the random digits are what keep the names
  // apart.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(*read_file(*first, 10), "one");
  EXPECT_EQ(*read_file(*second, 10), "two");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(first->filename().string().starts_with("shares.json.unreadable-"));
}

TEST_F(FilesTest, ReadFileHonoursItsLimitAndRefusesLinks) {
  auto path = root_ / "data";
  std::ofstream(path) << std::string(10, 'x');
  EXPECT_TRUE(read_file(path, 10));
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(read_file(path, 9).error().kind, FileErrorKind::too_large);
  fs::create_symlink(path, root_ / "link");
  // The target is readable and within the limit, so the link itself is the sole reason to refuse.
  EXPECT_EQ(read_file(root_ / "link", 10).error().kind, FileErrorKind::symlink);
  EXPECT_EQ(read_file(root_ / "absent", 10).error().kind, FileErrorKind::not_found);
}

TEST_F(FilesTest, SafeJoinRefusesEscapesAndLinksOnTheWay) {
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink("/etc", root_ / "link");
  // "a//b" has an empty part in the middle and "a/" one at the end; both are refused rather than
  // normalised.
  for (const char* bad : {"", "/a", "./a", "a/../b", "a\\b", "a//b", "..", "a/"}) {
    auto r = safe_join(root_, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, FileErrorKind::unsafe_path) << bad;
  }
  // The error has to name the link, found at the first part, whether or not the later parts exist.
  auto through_link = safe_join(root_, "link/not/there");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().kind, FileErrorKind::symlink);
  // Missing parts are no error, so a path can be joined before its folders are created.
  EXPECT_EQ(*safe_join(root_, "real/new/file.json"), root_ / "real/new/file.json");
}

}  // namespace
}  // namespace quorbit::core::files
