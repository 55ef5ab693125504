// quorbit-desktop itself on a private X server with a fresh home folder: the onboarding
// window is mapped and painted, no page address is printed, and SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/window_shell/gtk/tests/gtk_harness.h"
#include "tests/support/program.h"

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
  test_support::Program program({.env = {"HOME=" + home.string(), std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                         "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"},
                                 .errors = home / "err.txt",
                                 .append = false,
                                 .output = home / "out.txt"});
  ASSERT_TRUE(program.started());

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

  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << read_file(home / "err.txt");
  EXPECT_EQ(read_file(home / "out.txt").find("http://"), std::string::npos) << read_file(home / "out.txt");
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::testing
