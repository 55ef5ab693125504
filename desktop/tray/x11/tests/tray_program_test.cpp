// quorbit-desktop's tray as a panel sees it: the program runs on a private X server and a
// private session bus on which this test is the StatusNotifierWatcher, then reads the
// menu over DBusMenu and chooses items the way a panel does (Event "clicked").
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/tray/x11/tests/panel.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/program.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::tray {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::PrivateBus;

// A file that is missing or can't be opened gives an empty string, since the stream iterators then
// start at the end. The assertions below stream this result into their messages, and gtest
// evaluates that only on failure, so each failure shows the log as it stands at that moment.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// xdotool prints one id per matching window, so empty output means no visible window has this
// title. The name is a regular expression, and the anchors stop "Settings" from matching a longer
// title that merely contains it. The title also sits inside a single-quoted shell word, so pass
// plain text without quotes or pattern characters.
bool mapped(const std::string& display, const std::string& title) {
  return !testing::shell("DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null")
              .empty();
}

TEST(TrayProgram, APanelReadsTheMenuAndItsChoicesReachTheirOwners) {
  test_support::XServer x({.window_manager = true});
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The watcher is set up before the program starts, so a StatusNotifierWatcher is there for the
  // tray item to register with.
  testing::Watcher watcher(bus.address());

  // The process id keeps test processes running at the same time out of each other's directories.
  // Clearing the path first removes what an earlier run with the same id left behind, as a failed
  // ASSERT returns before the cleanup at the end.
  auto home = fs::temp_directory_path() / ("quorbit-tray-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  // The XDG specification requires the runtime directory to be accessible to its owner alone, mode
  // 0700.
  fs::permissions(home / "run", fs::perms::owner_all);
  // The temporary stream is destroyed at the end of this statement, so the settings are flushed
  // and closed before the program can read them.
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1})";
  auto errors = home / "errors.log";
  test_support::Program program(
      {.env = {"HOME=" + home.string(), "DISPLAY=" + x.display(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
               "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QUORBIT_TRACE_LIFECYCLE=1",
               "PATH=" + std::string(std::getenv("PATH"))},
       .errors = errors});
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(wait_until([&] { return watcher.item_registered(); })) << read(errors);
  testing::Panel panel(bus.address());
  std::optional<std::vector<testing::MenuItem>> items;
  // Each poll stores its layout in items, and a missing or empty one counts as not ready. Once
  // this passes, items holds a menu with entries and can be dereferenced below.
  ASSERT_TRUE(wait_until([&] { return (items = panel.layout()).has_value() && !items->empty(); })) << read(errors);

  std::vector<std::string> labels;
  // Separators become "-" so that the comparison also checks where the groups divide, such as
  // after "Pick Color".
  for (const auto& item : *items) labels.push_back(item.type == "separator" ? "-" : item.label);
  std::vector<std::string> expected{"Voice Capture — Hold   Ctrl+Alt+Space",
                                    "Capture Region",
                                    "Capture Window",
                                    "Capture Screen",
                                    "Scrolling Capture…",
                                    "Record Video…",
                                    "Capture Text",
                                    "Pick Color",
                                    "-",
                                    "Open Library",
                                    "Open Editor",
                                    "Clipboard History…   Alt+Super+V",
                                    "Settings",
                                    "Activity Log",
                                    "-",
                                    "Getting Started…",
                                    "Check for Updates…",
                                    "-",
                                    "Quit Quorbit"};
  EXPECT_EQ(labels, expected);
  auto find = [&](const std::string& label) { return panel.find(label); };
  EXPECT_FALSE(find(expected[0]).enabled);
  EXPECT_TRUE(find("Settings").enabled);

  ASSERT_TRUE(panel.click(find("Settings").id));
  // The click and the window's appearance are separate events, so the window is polled for. EXPECT
  // lets the remaining menu items be tried even if this window never shows.
  EXPECT_TRUE(wait_until([&] { return mapped(x.display(), "Settings"); })) << read(errors);
  // The activity log, which the macOS application menu offers, is here.
  ASSERT_TRUE(panel.click(find("Activity Log").id));
  EXPECT_TRUE(wait_until([&] { return mapped(x.display(), "Quorbit Activity"); })) << read(errors);

  // Record Video… opens the recording setup window.
  ASSERT_TRUE(panel.click(find("Record Video…").id));
  EXPECT_TRUE(wait_until([&] { return mapped(x.display(), "Record Video"); })) << read(errors);

  ASSERT_TRUE(panel.click(find("Quit Quorbit").id));
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.wait(30s))) << read(errors);
  // Read only after the program has ended, so the shutdown lines are all written.
  auto log = read(errors);
  // Each search starts where the last step was found, which checks order as well as presence. If
  // "stop: video" is at offset 120 and "stop: recording" only at 80, the second search fails; at
  // stays 120 and the next step is searched from there. Other log lines may come between the
  // steps.
  std::size_t at = 0;
  for (const char* step :
       {"stop: video", "stop: recording", "stop: microphone test", "stop: planning", "stop: voice capture",
        "stop: ducking", "stop: voice shortcut", "stop: clipboard history", "stop: speech", "stop: model runtime"}) {
    auto found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::tray
