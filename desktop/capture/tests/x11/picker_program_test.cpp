// quorbit-desktop's colour picker on a private X server with a window manager, with and
// without a compositor, as a user picks: the pick-colour shortcut opens the panel over a #1B1B1B
// screen with one #000AFF pixel, a click on that pixel stores a Color item "#000AFF"
// and the picker goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "desktop/window_shell/gtk/tests/x_server.h"
#include "library/library.h"
#include "tests/support/program.h"

namespace quorbit::desktop::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::read_file;

// The panel is staged off-screen without a compositor and transparent under one.
void pick_a_pixel(bool compositor) {
  desktop::testing::XServer x({.window_manager = true, .compositor = compositor});
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xsetroot -solid '#1B1B1B'").c_str()), 0);
  test_support::FakeXClient dot(x, {"--window", "name=dot,x=400,y=300,w=1,h=1,color=000AFF,override=1"});
  auto home = fs::temp_directory_path() / ("quorbit-picker-program-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // Control+Alt+P picks a colour.
  std::ofstream(home / ".config" / "quorbit" / "settings.json")
      << R"({"onboardingVersion": 1, "PickColorHotKey": )"
      << test_support::stored_binding(R"({"keyCode":35,"modifiers":6144,"keyLabel":"P"})") << "}";
  auto errors = home / "errors.log";
  Program program({.env = {"HOME=" + home.string(), "DISPLAY=" + x.display(),
                           "XDG_RUNTIME_DIR=" + (home / "run").string(), "QUORBIT_TRACE_LIFECYCLE=1",
                           "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=" + std::string(std::getenv("PATH"))},
                   .errors = errors,
                   .append = false});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(test_support::wait_until(
      [&] { return read_file(errors).find("launch: start the model-server watchdog") != std::string::npos; }, 60s))
      << read_file(errors);

  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+p").c_str()), 0);
  // The panel is up once it holds the focus; the pointer then goes to the pixel.
  auto focused_title = [&] {
    FILE* pipe = popen(("DISPLAY=" + x.display() + " xdotool getwindowfocus getwindowname 2>/dev/null").c_str(), "r");
    char line[256] = {};
    if (pipe && fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
    if (pipe) pclose(pipe);
    return std::string(line);
  };
  ASSERT_TRUE(test_support::wait_until([&] { return focused_title().starts_with("Pick a color"); }, 20s))
      << focused_title() << read_file(errors);
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool mousemove 400 300 sleep 0.3 click 1").c_str()), 0);

  auto library_folder = home / ".local" / "share" / "quorbit" / "Library";
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(library_folder / "metadata" / "items", ec), end; !ec && it != end;
             it.increment(ec))
          if (it->path().extension() == ".json") return true;
        return false;
      },
      20s))
      << read_file(errors);
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << read_file(errors);

  auto library = library::Library::open(library_folder);
  ASSERT_TRUE(library) << library.error().message;
  auto page = library->query(library::Query{});
  ASSERT_TRUE(page && page->items.size() == 1);
  auto item = library->get(page->items[0].id);
  ASSERT_TRUE(item);
  ASSERT_TRUE(std::holds_alternative<library::ColorPayload>(item->payload.value));
  EXPECT_EQ(std::get<library::ColorPayload>(item->payload.value).hex, "#000AFF");
  fs::remove_all(home);
}

TEST(ProgramPicker, AClickOnAPixelStoresItsColour) { pick_a_pixel(false); }
TEST(ProgramPicker, AClickOnAPixelStoresItsColourUnderACompositor) { pick_a_pixel(true); }

}  // namespace
}  // namespace quorbit::desktop::capture
