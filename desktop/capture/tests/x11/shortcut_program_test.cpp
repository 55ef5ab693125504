// quorbit-desktop on a private X server with a window manager, driven the way a user
// drives it: the region shortcut pressed with xdotool opens the selection overlay, a drag
// selects part of the screen, and the library then holds a "region" item whose picture
// is exactly the screen's pixels under the selection.
#include "desktop/platform/linux/tests/x11_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/preview/content.h"
#include "desktop/window_shell/gtk/tests/x_server.h"
#include "library/library.h"
#include "tests/support/program.h"

namespace quorbit::desktop::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::read_file;

template <class Condition>
bool wait_for(Condition done, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  return done();
}

TEST(ProgramCapture, TheRegionShortcutAndADragStoreTheScreensPixelsUnderTheSelection) {
  desktop::testing::XServer x({.window_manager = true});
  test_support::FakeXClient painter(x, {"--root"});
  auto home = fs::temp_directory_path() / ("quorbit-capture-program-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // Control+Alt+R captures a region; no card, so nothing of ours lies over the screen.
  std::ofstream(home / ".config" / "quorbit" / "settings.json")
      << R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "CaptureRegionHotKey": )"
      << test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") << "}";
  auto errors = home / "errors.log";
  Program program({.env = {"HOME=" + home.string(), "DISPLAY=" + x.display(),
                           "XDG_RUNTIME_DIR=" + (home / "run").string(), "QUORBIT_TRACE_LIFECYCLE=1",
                           "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=" + std::string(std::getenv("PATH"))},
                   .errors = errors,
                   .append = false});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(wait_for(
      [&] { return read_file(errors).find("launch: start the model-server watchdog") != std::string::npos; }, 60s))
      << read_file(errors);

  const auto expected = platform::x11::testing::pattern_crop(120, 90, 200, 150);
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+r").c_str()), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s))
      << read_file(errors);
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() +
                         " xdotool mousemove 120 90 mousedown 1 mousemove 220 160 mousemove 320 240 mouseup 1")
                            .c_str()),
            0);

  // The picture is stored once an object file and the item's record are there; the
  // library itself is read after the program has let it go.
  auto library_folder = home / ".local" / "share" / "quorbit" / "Library";
  auto stored_files = [&](const char* folder, const char* extension) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(library_folder / folder, ec), end; !ec && it != end; it.increment(ec))
      n += it->path().extension() == extension;
    return n;
  };
  ASSERT_TRUE(wait_for([&] {
    return stored_files("objects", ".png") == 1 && stored_files("metadata/items", ".json") == 1;
  })) << read_file(errors);
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << read_file(errors);

  auto library = library::Library::open(library_folder);
  ASSERT_TRUE(library) << library.error().message;
  auto page = library->query(library::Query{});
  ASSERT_TRUE(page && page->items.size() == 1);
  auto item = library->get(page->items[0].id);
  ASSERT_TRUE(item);
  auto png = read_file(*library->asset_path(item->id));
  EXPECT_EQ(item->context.capture_mode, "region");
  auto picture = preview::decode_png(png);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 200U);
  EXPECT_EQ(picture->height, 150U);
  EXPECT_TRUE(picture->pixels == expected) << "the stored picture differs from the screen";
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::capture
