// The fault controller itself: it fails the call it is told to, and its power cut takes
// back exactly what was not flushed. A sweep is only as good as these two.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/files/files.h"
#include "core/files/io.h"
#include "tests/sweep/faults.h"
#include "tests/sweep/tests/sweep_test.h"

namespace quorbit::testing {
namespace {

namespace files = core::files;
namespace fs = std::filesystem;

TEST(FaultController, FailsTheNthCallWithItsErrorAndCountsEveryCall) {
  WorkFolder work;
  const fs::path file = work.path() / "state.json";
  ASSERT_TRUE(files::atomic_replace(file, "old"));
  auto& controller = FaultController::instance();
  // open, write, fsync, rename, fsync of the folder
  for (std::uint64_t at = 1; at <= 5; ++at) {
    controller.start(Fault::fail, at, ENOSPC);
    auto written = files::atomic_replace(file, "new");
    controller.stop();
    EXPECT_FALSE(written) << at;
    EXPECT_TRUE(controller.fired());
    EXPECT_EQ(file_bytes(file), at < 5 ? "old" : "new") << at;
    EXPECT_NE(written.error().message.find("No space left on device"), std::string::npos);
  }
  // The first folder flush of all, by kind.
  controller.start(Fault::fail, 1, EIO, "sync_folder");
  auto unflushed = files::atomic_replace(file, "newest");
  controller.stop();
  EXPECT_FALSE(unflushed);
  EXPECT_EQ(controller.fired_call(), "sync_folder");
  controller.start(Fault::none, 0);
  ASSERT_TRUE(files::atomic_replace(file, "newer"));
  controller.stop();
  EXPECT_EQ(controller.kinds(), (std::vector<std::string>{"open", "write", "fsync", "rename", "sync_folder"}));
}

// Writes "new" over "old" in a child that a power cut ends at the given call (6: right
// after the write returned) and answers what the file holds then.
std::string after_power_cut(const fs::path& work, std::uint64_t at, bool sync_folder) {
  const fs::path file = work / "state.json";
  EXPECT_TRUE(files::atomic_replace(file, "old"));
  auto& controller = FaultController::instance();
  controller.set_scratch(work.string());
  const pid_t child = ::fork();
  if (child == 0) {
    controller.start(Fault::power_cut, at);
    const int fd = files::io::open((work / "tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    (void)files::io::write(fd, "new", 3);
    (void)files::io::fsync(fd);
    ::close(fd);
    (void)files::io::rename((work / "tmp").c_str(), file.c_str());
    if (sync_folder) (void)files::sync_directory(work);
    if (controller.calls() + 1 == at) controller.end_process();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  return file_bytes(file);
}

TEST(FaultController, APowerCutTakesBackARenameWhoseFolderWasNotFlushed) {
  WorkFolder work;
  EXPECT_EQ(after_power_cut(work.path(), 4, true), "old");   // at the rename
  EXPECT_EQ(after_power_cut(work.path(), 5, true), "old");   // renamed, folder not yet flushed
  EXPECT_EQ(after_power_cut(work.path(), 6, true), "new");   // flushed
  EXPECT_EQ(after_power_cut(work.path(), 5, false), "old");  // never flushed: lost
}

}  // namespace
}  // namespace quorbit::testing
