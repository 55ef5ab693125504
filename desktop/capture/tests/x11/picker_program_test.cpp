// quorbit-desktop's colour picker on a private X server with a window manager, with and
// without a compositor, as a user picks: the pick-colour shortcut opens the panel over a
// #1B1B1B screen with one #000AFF pixel, and a click on that pixel stores a Color item
// "#000AFF".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "desktop/capture/tests/x11/only_item.h"
#include "desktop/window_shell/gtk/tests/x_server.h"
#include "tests/support/program.h"

namespace quorbit::desktop::capture {
namespace {

using namespace std::chrono_literals;
using test_support::Program;

// The title of the window that has the focus.
std::string focused_title(const std::string& display) {
  FILE* pipe = popen(("DISPLAY=" + display + " xdotool getwindowfocus getwindowname 2>/dev/null").c_str(), "r");
  char line[256] = {};
  if (pipe && fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
  if (pipe) pclose(pipe);
  return line;
}

// The panel is staged off-screen without a compositor and transparent under one.
void pick_a_pixel(bool compositor) {
  desktop::testing::XServer x({.window_manager = true, .compositor = compositor});
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xsetroot -solid '#1B1B1B'").c_str()), 0);
  test_support::FakeXClient dot(x, {"--window", "name=dot,x=400,y=300,w=1,h=1,color=000AFF,override=1"});
  // Control+Alt+P picks a colour.
  test_support::ProgramHome home("quorbit-picker-program",
                                 R"({"onboardingVersion": 1, "PickColorHotKey": )" +
                                     test_support::stored_binding(R"({"keyCode":35,"modifiers":6144,"keyLabel":"P"})") +
                                     "}");
  Program program(home.options(x.display()));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+p").c_str()), 0);
  // The panel is up once it holds the focus; the pointer then goes to the pixel.
  ASSERT_TRUE(test_support::wait_until([&] { return focused_title(x.display()).starts_with("Pick a color"); }, 20s))
      << focused_title(x.display()) << home.log();
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool mousemove 400 300 sleep 0.3 click 1").c_str()), 0);

  ASSERT_TRUE(test_support::wait_until([&] { return home.library_files("metadata/items", ".json") == 1; }, 20s))
      << home.log();
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << home.log();

  auto stored = testing::only_item(home.library());
  ASSERT_TRUE(stored) << stored.error();
  const auto& [item, file] = *stored;
  ASSERT_TRUE(std::holds_alternative<library::ColorPayload>(item.payload.value));
  EXPECT_EQ(std::get<library::ColorPayload>(item.payload.value).hex, "#000AFF");
}

TEST(ProgramPicker, AClickOnAPixelStoresItsColour) { pick_a_pixel(false); }
TEST(ProgramPicker, AClickOnAPixelStoresItsColourUnderACompositor) { pick_a_pixel(true); }

}  // namespace
}  // namespace quorbit::desktop::capture
