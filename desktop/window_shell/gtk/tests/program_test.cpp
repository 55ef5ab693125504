// quorbit-desktop itself on a private X server with a fresh home folder: the onboarding
// window is mapped and painted, no page address is printed, and SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/window_shell/gtk/tests/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Program, MapsTheWelcomeWindowWithDrawnPixelsAndPrintsNoAddress) {
  shared_x_server();
  auto home = fs::temp_directory_path() / ("quorbit-home-" + std::to_string(getpid()));
  fs::create_directories(home);
  std::string program = std::string(QUORBIT_BINARY_DIR) + "/desktop/quorbit-desktop";
  std::vector<std::string> env_text{"HOME=" + home.string(), std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                    "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, (home / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (home / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&files);

  auto id = shell("timeout 30 xdotool search --sync --onlyvisible --name '^Welcome to Quorbit$' | head -1");
  ASSERT_FALSE(id.empty()) << read_file(home / "err.txt");
  id.pop_back();
  // The page paints after it loads: a window of one colour is a page that did not draw.
  std::string colours;
  for (int i = 0; i < 50 && colours.empty(); ++i) {
    shell("sleep 0.2");
    auto counted = shell("import -window " + id + " png:- 2>/dev/null | convert png:- -format %k info:");
    if (!counted.empty() && std::stoi(counted) > 2) colours = counted;
  }
  EXPECT_FALSE(colours.empty()) << "the welcome window was never drawn";

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(home / "err.txt");
  EXPECT_EQ(read_file(home / "out.txt").find("http://"), std::string::npos) << read_file(home / "out.txt");
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::testing
