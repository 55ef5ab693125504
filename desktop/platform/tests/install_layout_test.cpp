// The installed program: `cmake --install` into a temporary prefix puts the helpers in
// libexec/quorbit, and a program running from prefix/bin finds them there, never in the
// build tree it came from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/process/process.h"
#include "desktop/platform/linux/session/install_paths.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;

// Run only as the copy inside the prefix: writes what it finds to the named file.
TEST(InstalledLayout, ReportsItsHelpers) {
  const char* out = std::getenv("QUORBIT_LAYOUT_REPORT");
  if (out == nullptr) GTEST_SKIP() << "runs inside the installed prefix only";
  auto exe = fs::read_symlink("/proc/self/exe");
  auto helper = video_helper_command(exe);
  std::ofstream(out) << core::process::supervisor_path().string() << "\n"
                     << (helper ? helper->program : helper.error().display()) << "\n";
}

TEST(InstalledLayout, TheInstalledProgramFindsItsHelpersInLibexec) {
  if (std::getenv("QUORBIT_LAYOUT_REPORT") != nullptr) GTEST_SKIP();
  auto prefix = fs::temp_directory_path() / ("quorbit-prefix-" + std::to_string(::getpid()));
  fs::remove_all(prefix);
  std::string install = "cmake --install '" + std::string(QUORBIT_BINARY_DIR) + "' --prefix '" + prefix.string() +
                        "' > '" + prefix.string() + ".log' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  auto libexec = prefix / "libexec" / "quorbit";
  EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / "quorbit-desktop"));
  EXPECT_TRUE(fs::is_regular_file(libexec / "quorbit-sidecar-supervisor"));
  EXPECT_TRUE(fs::is_regular_file(libexec / "quorbit-apple-intelligence"));
  // The video helper is not built in every tree; stand one in where it is installed.
  if (!fs::exists(libexec / "quorbit-video-capture")) std::ofstream(libexec / "quorbit-video-capture") << "#!/bin/sh\n";

  // This very test program, run from prefix/bin, looks its helpers up as the program does.
  auto copy = prefix / "bin" / "layout-probe";
  fs::copy_file("/proc/self/exe", copy);
  fs::permissions(copy, fs::perms::owner_all);
  auto report = prefix / "report.txt";
  std::string run = "env -u QUORBIT_SIDECAR_SUPERVISOR QUORBIT_LAYOUT_REPORT='" + report.string() + "' '" +
                    copy.string() + "' --gtest_filter=InstalledLayout.ReportsItsHelpers > /dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::ifstream in(report);
  std::string supervisor, video;
  std::getline(in, supervisor);
  std::getline(in, video);
  EXPECT_EQ(supervisor, (libexec / "quorbit-sidecar-supervisor").string());
  EXPECT_EQ(video, (libexec / "quorbit-video-capture").string());
  EXPECT_EQ(supervisor.find(QUORBIT_BINARY_DIR), std::string::npos);
  fs::remove_all(prefix);
  fs::remove(prefix.string() + ".log");
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
