// quorbit-desktop's colour picker on a private X server with a window manager, with and
// without a compositor, as a user picks: the pick-colour shortcut opens the panel over a
// #1B1B1B screen with one #000AFF pixel, and a click on that pixel stores a Color item
// "#000AFF"; over a #FFE0E0 screen the readout under the loupe keeps its colour and its
// "255, 224, 224 · 8×" each on one line, at the widest zoom too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/support/only_item.h"
#include "tests/support/program.h"
#include "tests/support/shown_windows.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::color_picker {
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

// A home whose settings pick a colour with Control+Alt+P.
test_support::ProgramHome picker_home(const std::string& name) {
  return test_support::ProgramHome(
      name, R"({"onboardingVersion": 1, "PickColorHotKey": )" +
                test_support::stored_binding(R"({"keyCode":35,"modifiers":6144,"keyLabel":"P"})") + "}");
}

// The panel is staged off-screen without a compositor and transparent under one.
void pick_a_pixel(bool compositor) {
  test_support::XServer x({.window_manager = true, .compositor = compositor});
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xsetroot -solid '#1B1B1B'").c_str()), 0);
  test_support::FakeXClient dot(x, {"--window", "name=dot,x=400,y=300,w=1,h=1,color=000AFF,override=1"});
  auto home = picker_home("quorbit-picker-program");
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

  auto stored = test_support::only_item(home.library());
  ASSERT_TRUE(stored) << stored.error();
  const auto& [item, file] = *stored;
  ASSERT_TRUE(std::holds_alternative<library::ColorPayload>(item.payload.value));
  EXPECT_EQ(std::get<library::ColorPayload>(item.payload.value).hex, "#000AFF");
}

TEST(ProgramPicker, AClickOnAPixelStoresItsColour) { pick_a_pixel(false); }

// The readout under the loupe at the pointer (px, py): its rows, 8 px below the loupe,
// as the screen shows them.
std::vector<unsigned long> readout(const std::string& display, int px, int py) {
  test_support::ShownWindow rows;
  rows.x = px - 70;
  rows.y = py + 77;
  rows.width = 140;
  rows.height = 56;
  return test_support::window_picture(display, rows);
}

// The lines of text in a readout: bands of rows of the dark box that hold a light grey
// pixel (white text, smoothed over the box) away from its rounded corners. Only rows
// across the box count, so that the loupe's white ring just above it, or its shadow, is
// never read as a line, wherever the font and the page put them.
int text_lines(const std::vector<unsigned long>& rows) {
  auto text = [](unsigned long p) {
    const int r = int(p >> 16) & 0xFF, g = int(p >> 8) & 0xFF, b = int(p) & 0xFF;
    return std::min({r, g, b}) >= 120 && std::max({r, g, b}) - std::min({r, g, b}) < 16;
  };
  auto dark = [](unsigned long p) { return (p & 0xFF) < 80 && ((p >> 16) & 0xFF) < 80; };
  int lines = 0;
  bool in_line = false;
  for (std::size_t row = 0; row * 140 < rows.size(); ++row) {
    const auto* line = &rows[row * 140];
    const bool box = std::count_if(line + 12, line + 128, dark) >= 40;
    const bool any = box && std::any_of(line + 12, line + 128, text);
    lines += any && !in_line;
    in_line = any;
  }
  return lines;
}

// The readout drawn (its dark box under the text) and the same in two looks in a row.
bool drawn_readout(const std::string& display, int px, int py, const std::vector<unsigned long>& unlike,
                   std::vector<unsigned long>& shown) {
  std::vector<unsigned long> last;
  return test_support::wait_until(
      [&] {
        auto now = readout(display, px, py);
        const auto dark = std::ranges::count_if(now, [](unsigned long p) { return (p & 0xFF) < 80; });
        const bool steady = now == last && dark > 2000 && now != unlike;
        last = now;
        if (steady) shown = now;
        return steady;
      },
      20s, 50ms);
}

TEST(ProgramPicker, TheReadoutKeepsItsValuesOnOneLine) {
  // No compositor: xsetroot's colour is the root's own background, which a compositor
  // would not paint.
  test_support::XServer x({.window_manager = true});
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xsetroot -solid '#FFE0E0'").c_str()), 0);
  auto home = picker_home("quorbit-picker-readout");
  Program program(home.options(x.display()));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();

  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool mousemove 400 300 key ctrl+alt+p").c_str()), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return focused_title(x.display()).starts_with("Pick a color"); }, 20s))
      << home.log();
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool mousemove 401 301").c_str()), 0);
  std::vector<unsigned long> at_8, at_32;
  ASSERT_TRUE(drawn_readout(x.display(), 401, 301, {}, at_8)) << home.log();
  EXPECT_EQ(text_lines(at_8), 2) << "\"#FFE0E0\" and \"255, 224, 224 · 8×\" are not two lines";
  // Zoomed in as far as it goes: "255, 224, 224 · 32×", as long as the line ever gets.
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool click --repeat 24 --delay 20 4").c_str()), 0);
  ASSERT_TRUE(drawn_readout(x.display(), 401, 301, at_8, at_32)) << home.log();
  EXPECT_EQ(text_lines(at_32), 2) << "\"#FFE0E0\" and \"255, 224, 224 · 32×\" are not two lines";
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key Escape").c_str()), 0);
  EXPECT_TRUE(Program::exited_cleanly(program.stop())) << home.log();
}
TEST(ProgramPicker, AClickOnAPixelStoresItsColourUnderACompositor) { pick_a_pixel(true); }

}  // namespace
}  // namespace quorbit::desktop::color_picker
