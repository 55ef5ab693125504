// quorbit-desktop on a private X server with a window manager, driven the way a user
// drives it: the region shortcut pressed with xdotool opens the selection overlay, a drag
// selects part of the screen, and the library then holds a "region" item whose picture
// is exactly the screen's pixels under the selection; the text shortcut does the same
// for the words under its selection.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <chrono>

#include "desktop/preview/content.h"
#include "tests/support/only_item.h"
#include "tests/support/pixels.h"
#include "tests/support/program.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::capture {
namespace {

using namespace std::chrono_literals;
using test_support::Program;

TEST(ProgramCapture, TheRegionShortcutAndADragStoreTheScreensPixelsUnderTheSelection) {
  test_support::XServer x({.window_manager = true});
  test_support::FakeXClient painter(x, {"--root"});
  // Control+Alt+R captures a region; no card, so nothing of ours lies over the screen.
  test_support::ProgramHome home(
      "quorbit-capture-program",
      R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "CaptureRegionHotKey": )" +
          test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") + "}");
  Program program(home.options(x.display()));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  const auto expected = test_support::pattern_crop(120, 90, 200, 150);
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+r").c_str()), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s)) << home.log();
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() +
                         " xdotool mousemove 120 90 mousedown 1 mousemove 220 160 mousemove 320 240 mouseup 1")
                            .c_str()),
            0);

  // The picture is stored once an object file and the item's record are there; the
  // library itself is read after the program has let it go.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return home.library_files("objects", ".png") == 1 && home.library_files("metadata/items", ".json") == 1; },
      30s))
      << home.log();
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << home.log();

  auto stored = test_support::only_item(home.library());
  ASSERT_TRUE(stored) << stored.error();
  const auto& [item, file] = *stored;
  EXPECT_EQ(item.context.capture_mode, "region");
  auto picture = records::decode_rgba(test_support::read_file(file));
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 200U);
  EXPECT_EQ(picture->height, 150U);
  EXPECT_TRUE(picture->pixels == expected) << "the stored picture differs from the screen";
}

TEST(ProgramCapture, TheTextShortcutAndADragStoreTheWordsUnderTheSelection) {
  test_support::XServer x({.window_manager = true});
  test_support::ProgramHome home(
      "quorbit-text-program",
      R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "CaptureTextHotKey": )" +
          test_support::stored_binding(R"({"keyCode":17,"modifiers":6144,"keyLabel":"T"})") + "}");
  // ImageMagick's viewer shows a line of large text at the screen's top left, below its
  // title bar.
  auto picture = home.path() / "words.png";
  ASSERT_EQ(std::system(("convert -size 760x160 xc:white -fill black -pointsize 56 -annotate +20+100 "
                         "'Quorbit reads text' " +
                         picture.string())
                            .c_str()),
            0);
  test_support::Child viewer({"/usr/bin/display", "-geometry", "+0+0", picture.string()}, x.name(), false);
  Program program(home.options(x.display()));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+t").c_str()), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s)) << home.log();
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() +
                         " xdotool mousemove 2 50 mousedown 1 mousemove 300 100 mousemove 720 200 mouseup 1")
                            .c_str()),
            0);
  ASSERT_TRUE(test_support::wait_until([&] { return home.library_files("metadata/items", ".json") == 1; }, 60s))
      << home.log();
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << home.log();

  auto stored = test_support::only_item(home.library());
  ASSERT_TRUE(stored) << stored.error();
  const auto& [item, file] = *stored;
  ASSERT_TRUE(std::holds_alternative<library::TextPayload>(item.payload.value));
  EXPECT_EQ(std::get<library::TextPayload>(item.payload.value).text, "Quorbit reads text");
}

}  // namespace
}  // namespace quorbit::desktop::capture
