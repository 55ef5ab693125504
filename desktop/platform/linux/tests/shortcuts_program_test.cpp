// quorbit-desktop's global shortcuts under a private X server with a window manager:
// another program holds the region-capture shortcut, so the launch reports it and opens
// Settings once; the library shortcut maps the library window; the held voice chord
// reaches the voice routing (traced on the error stream).
//
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::read_file;
using test_support::wait_until;

// Whether a window titled `title` is shown. The program makes and destroys windows
// meanwhile: the look ignores the errors a window gone during it brings.
bool viewable(const test_support::XServer& x, const std::string& title) {
  return test_support::shown_window(x.display(), title).has_value();
}

TEST(ProgramShortcuts, ATakenShortcutOpensSettingsOnceAndTheOthersWork) {
  test_support::XServer x({.window_manager = true});
  auto home = fs::temp_directory_path() / ("quorbit-shortcuts-program-" + std::to_string(::getpid()));
  fs::remove_all(home);
  auto config = home / ".config" / "quorbit";
  fs::create_directories(config);
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(config / "settings.json")
      << R"({"onboardingVersion": 1, "CaptureRegionHotKey": )"
      << test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})")
      << R"(, "OpenLibraryHotKey": )"
      << test_support::stored_binding(R"({"keyCode":37,"modifiers":6144,"keyLabel":"L"})") << "}";
  std::vector<std::string> env{"HOME=" + home.string(),
                               "DISPLAY=" + x.display(),
                               "XDG_RUNTIME_DIR=" + (home / "run").string(),
                               "QUORBIT_TRACE_LIFECYCLE=1",
                               "DBUS_SESSION_BUS_ADDRESS=disabled:",
                               "PATH=" + std::string(std::getenv("PATH"))};

  // The other program holds Control+Alt+R before we start.
  Display* other = XOpenDisplay(x.display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_r), ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  auto errors = home / "first.log";
  Program first({.env = env, .errors = errors, .append = false});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_until(
      [&] { return read_file(errors).find("launch: start the model-server watchdog") != std::string::npos; }, 60s))
      << read_file(errors);
  EXPECT_NE(read_file(errors).find("could not register CaptureRegion: hotkey CaptureRegion could not be registered: "
                                   "Another program already uses this shortcut."),
            std::string::npos)
      << read_file(errors);
  EXPECT_TRUE(wait_until([&] { return viewable(x, "Settings"); }, 30s)) << read_file(errors);
  EXPECT_EQ(read_file(config / "shortcut-notice.json"), R"(["CaptureRegion"])");

  // The library shortcut maps the library window.
  EXPECT_EQ(
      std::system(
          ("DISPLAY=" + x.display() + " xdotool keydown ctrl+alt+l sleep 0.5 keyup l keyup alt keyup ctrl").c_str()),
      0);
  EXPECT_TRUE(wait_until([&] { return viewable(x, "Quorbit Library"); }, 30s)) << read_file(errors);

  // The held voice chord: one press and one release at the voice routing.
  EXPECT_EQ(std::system(("DISPLAY=" + x.display() +
                         " xdotool keydown ctrl+alt+space sleep 0.5 keyup space keyup alt keyup ctrl")
                            .c_str()),
            0);
  EXPECT_TRUE(wait_until([&] { return read_file(errors).find("voice: release") != std::string::npos; }, 10s));
  auto log = read_file(errors);
  auto press = log.find("voice: press\n");
  EXPECT_NE(press, std::string::npos);
  EXPECT_EQ(log.find("voice: press\n", press + 1), std::string::npos) << log;

  EXPECT_TRUE(Program::exited_cleanly(first.stop())) << read_file(errors);

  // The same problem at the next launch: nothing opens.
  auto again = home / "second.log";
  Program second({.env = env, .errors = again, .append = false});
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(wait_until(
      [&] { return read_file(again).find("launch: start the model-server watchdog") != std::string::npos; }, 60s));
  // The notice would open the settings within this.
  EXPECT_TRUE(test_support::holds_for([&] { return !viewable(x, "Settings"); }, 1500ms));
  EXPECT_EQ(read_file(config / "shortcut-notice.json"), R"(["CaptureRegion"])");
  second.stop();

  XCloseDisplay(other);
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
