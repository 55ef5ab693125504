// The colour picker as a user meets it under a window manager without a compositor, at
// the first pick after a launch and at a later one: from the moment its window comes over
// the screen until its page is up (the loupe drawn, the keyboard its), every frame on the screen is
// the screen as it was before the pick, never a black or a stale frame. The screen is the
// fake client's pattern, in which no two nearby pixels are alike, so "the screen" and
// "black" cannot be confused; before the second pick a magenta block joins it, which a
// frame kept from the first pick does not have. When a pick ends, the keyboard goes back
// to the window the user worked in.
#include "desktop/app/tests/x11/journey.h"

// Xlib after GoogleTest (journey.h), whose names its macros (None, Bool) break.
#include <X11/Xlib.h>

namespace quorbit::desktop::app {
namespace {

using namespace testing;

constexpr int kWidth = 1280, kHeight = 800;

// What the screen shows (our windows included), as 0xRRGGBB row by row.
std::vector<unsigned long> screen(Display* d) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return out;
  out.resize(std::size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(y) * image->bytes_per_line;
      for (int x = 0; x < kWidth; ++x)
        out[std::size_t(y) * kWidth + x] = row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
    } else {
      for (int x = 0; x < kWidth; ++x) out[std::size_t(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    }
  XDestroyImage(image);
  return out;
}

unsigned long at(const std::vector<unsigned long>& picture, int x, int y) {
  return picture[std::size_t(y) * kWidth + x];
}

// The pixels unlike the reference, away from the loupe and its readout at the pointer
// (the top-left corner) and the hint line at the bottom.
std::size_t unlike(const std::vector<unsigned long>& shown, const std::vector<unsigned long>& reference) {
  std::size_t n = 0;
  for (int y = 0; y < kHeight - 120; ++y)
    for (int x = y < 200 ? 250 : 0; x < kWidth; ++x) n += at(shown, x, y) != at(reference, x, y);
  return n;
}

// The loupe is drawn: the pixels around the pointer are no longer the screen's.
bool loupe_drawn(const std::vector<unsigned long>& shown, const std::vector<unsigned long>& reference) {
  std::size_t n = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) n += at(shown, x, y) != at(reference, x, y);
  return n > 1000;
}

struct Look {
  Window picker = 0;
  int frames = 0;        // frames read from the map on
  int wrong = 0;         // frames unlike the screen before the pick
  std::size_t most = 0;  // the most pixels one frame had unlike it
};

// Whether the picker window is mapped and over the screen (it waits mapped far off it).
bool over_the_screen(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.x < kWidth && a.y < kHeight &&
         a.x + a.width > 0 && a.y + a.height > 0;
}

// Opens the picker from the tray and reads every frame of the screen from the moment the
// picker window is over the screen (the MapNotify or ConfigureNotify that brings it
// there) until its page is up.
Look pick(TrayProgram& quorbit, Display* d, const std::vector<unsigned long>& reference) {
  Look look;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);  // earlier maps and unmaps do not count
  if (!quorbit.panel->click("Pick Color")) {
    ADD_FAILURE() << "no Pick Color item";
    return look;
  }
  Window picker = 0;
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        while (!picker && XPending(d)) {
          XEvent e;
          XNextEvent(d, &e);
          const Window w = e.type == MapNotify ? e.xmap.window : e.type == ConfigureNotify ? e.xconfigure.window : 0;
          if (w && test_support::shown_detail::title_of(d, w) == "Pick a color" && over_the_screen(d, w)) picker = w;
        }
        return picker != 0;
      },
      20s, 1ms))
      << "the picker window never came over the screen\n"
      << quorbit.home.log();
  if (!picker) return look;
  look.picker = picker;
  std::vector<unsigned long> last;
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto shown = screen(d);
        if (shown.size() != reference.size()) return false;
        ++look.frames;
        const auto wrong = unlike(shown, reference);
        look.wrong += wrong != 0;
        look.most = std::max(look.most, wrong);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        const bool up = focus == picker && shown == last && loupe_drawn(shown, reference);
        last = std::move(shown);
        return up;
      },
      20s, 1ms))
      << "the picker's page never came up\n"
      << quorbit.home.log();
  return look;
}

// The window that has the keyboard.
Window input_focus(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

// Escape ends the pick; the picker's window then leaves the screen.
void cancel(const test_support::XServer& x, Display* d, Window picker) {
  ASSERT_EQ(on_display(x, "xdotool key Escape"), 0);
  ASSERT_TRUE(test_support::wait_until([&] { return !over_the_screen(d, picker); }));
}

TEST(ColorPickerJourney, ShowsTheScreenFromItsFirstFrameAtTheFirstPickAndALaterOne) {
  test_support::XServer x({.window_manager = true, .width = kWidth, .height = kHeight});
  test_support::FakeXClient painter(x, {"--root"});
  TrayProgram quorbit("quorbit-picker-journey", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  ASSERT_EQ(on_display(x, "xdotool mousemove 20 20"), 0);
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(d);
  XSetErrorHandler(test_support::shown_detail::ignore_errors);

  const auto first_screen = screen(d);
  const auto first = pick(quorbit, d, first_screen);
  EXPECT_EQ(first.wrong, 0) << "of " << first.frames << " frames of the first pick; at most " << first.most
                            << " pixels unlike the screen";
  cancel(x, d, first.picker);

  test_support::FakeXClient block(x, {"--window", "name=block,x=500,y=300,w=200,h=150,color=FF00FF,override=1"});
  const auto later_screen = screen(d);
  ASSERT_NE(later_screen, first_screen);
  const auto later = pick(quorbit, d, later_screen);
  EXPECT_EQ(later.wrong, 0) << "of " << later.frames << " frames of the later pick; at most " << later.most
                            << " pixels unlike the screen";
  cancel(x, d, later.picker);
  XCloseDisplay(d);

  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
}

// The user works in another program, picks a colour and goes on typing: when the pick
// ends, with Escape or with a click that picks, the keyboard is that program's again and
// the window manager names its window active (the picker stays mapped, parked off the
// screen, and would otherwise keep the keys).
TEST(ColorPickerJourney, GivesTheKeyboardBackToTheWindowItCameOverWhenItEnds) {
  test_support::XServer x({.window_manager = true, .width = kWidth, .height = kHeight});
  test_support::FakeXClient painter(x, {"--root"});
  test_support::FakeXClient notes(x, {"--window", "name=notes,x=400,y=250,w=500,h=350,title=Notes"});
  TrayProgram quorbit("quorbit-picker-focus-journey", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_TRUE(d);
  XSetErrorHandler(test_support::shown_detail::ignore_errors);
  auto window = test_support::shown_window(x.display(), "Notes");
  ASSERT_TRUE(window);
  auto works_in_notes = [&] {
    return test_support::holds_input_focus(x.display(), *window) &&
           test_support::window_manager_order(x.display()).active == window->client;
  };

  const struct {
    const char* ending;
    const char* keys;  // what ends the pick, with the pointer on the loupe at the top left
  } endings[] = {{"Escape", "xdotool key Escape"}, {"a click that picks", "xdotool click 1"}};
  for (const auto& end : endings) {
    SCOPED_TRACE(end.ending);
    ASSERT_EQ(on_display(x, "xdotool mousemove 650 425 click 1 mousemove 20 20"), 0);
    ASSERT_TRUE(test_support::wait_until(works_in_notes, 10s)) << "the click does not give Notes the keyboard";
    const auto look = pick(quorbit, d, screen(d));
    ASSERT_TRUE(look.picker);
    ASSERT_EQ(on_display(x, end.keys), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return !over_the_screen(d, look.picker); }));
    EXPECT_TRUE(test_support::wait_until(works_in_notes, 10s))
        << "the keyboard is on \"" << test_support::shown_detail::title_of(d, input_focus(d))
        << "\", the active window is " << test_support::window_manager_order(x.display()).active << "\n"
        << quorbit.home.log();
  }
  XCloseDisplay(d);

  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
}

}  // namespace
}  // namespace quorbit::desktop::app
