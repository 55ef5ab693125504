// quorbit-desktop itself on a private X server with a fresh home folder: the onboarding
// window is mapped and painted, no page address is printed, and SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/gtk_harness.h"
#include "tests/support/program.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Program, MapsTheWelcomeWindowWithDrawnPixelsAndPrintsNoAddress) {
  test_support::shared_x_server();
  auto home = fs::temp_directory_path() / ("quorbit-home-" + std::to_string(getpid()));
  fs::create_directories(home);
  test_support::Program program({.env = {"HOME=" + home.string(), std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                         "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"},
                                 .errors = home / "err.txt",
                                 .append = false,
                                 .output = home / "out.txt"});
  ASSERT_TRUE(program.started());

  // Found through the shared look, which ignores windows that go while it reads (GTK
  // makes and drops windows at start-up, and xdotool's search ends on such an error).
  const std::string display = std::getenv("DISPLAY");
  std::optional<test_support::ShownWindow> welcome;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (welcome = test_support::shown_window(display, "Welcome to Quorbit")).has_value(); }, 30s))
      << read_file(home / "err.txt");
  // The page paints after it loads: a window of one colour is a page that did not draw.
  auto drawn = [&] {
    auto picture = test_support::window_picture(display, test_support::client_area(display, *welcome));
    std::set<unsigned long> colours(picture.begin(), picture.end());
    return colours.size() > 2;
  };
  EXPECT_TRUE(test_support::wait_until(drawn, 10s)) << "the welcome window was never drawn";

  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << read_file(home / "err.txt");
  EXPECT_EQ(read_file(home / "out.txt").find("http://"), std::string::npos) << read_file(home / "out.txt");
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::testing
