// From the key to the frozen overlay the user sees the screen as it was or the overlay,
// never the desktop where our window is, and no other program's window is touched on
// the way: under openbox, xcompmgr and a tint2 panel, with the library window open, a
// client of the test's own reads the library's part of the screen at every repaint from
// the region shortcut on until the dimmed overlay shows there, and the same for the
// window shortcut; the colour picker's first frame follows the same road. Meanwhile
// every window on the display that the program does not own is watched: none is
// unmapped (openbox's frames around ours included).
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names; XRes after the
// Xlib types it uses.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cstdlib>
#include <map>

#include "desktop/app/tests/x11/journey.h"
#include "tests/support/pixels.h"
#include "tests/support/screen_watch.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;
using test_support::pattern_crop;

// Every UnmapNotify of the windows that exist when it starts (and of their children),
// with the process of the client that owns each window.
class Unmaps {
 public:
  explicit Unmaps(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    watch(DefaultRootWindow(d_));
    XSync(d_, False);
    XSetErrorHandler(previous);
  }
  ~Unmaps() { XCloseDisplay(d_); }
  Unmaps(const Unmaps&) = delete;
  Unmaps& operator=(const Unmaps&) = delete;

  // The windows unmapped so far whose owner is not `ours`, each with its owner's pid.
  std::map<Window, long> foreign(pid_t ours) {
    XSync(d_, False);
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      // The owner is asked at once: X-Resource answers by the id's client, gone or not.
      if (e.type == UnmapNotify) owners_.emplace(e.xunmap.window, owner(e.xunmap.window));
    }
    std::map<Window, long> out;
    for (const auto& [w, pid] : owners_)
      if (pid != ours) out.emplace(w, pid);
    return out;
  }

 private:
  void watch(Window w) {
    XSelectInput(d_, w, SubstructureNotifyMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) watch(children[i]);
    if (children) XFree(children);
  }
  long owner(Window w) {
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    long pid = -1;
    if (XResQueryClientIds(d_, 1, &spec, &count, &values) == Success) {
      for (long i = 0; i < count && pid < 0; ++i) pid = XResGetClientPid(&values[i]);
      XResClientIdsDestroy(count, values);
    }
    return pid;
  }
  Display* d_;
  std::map<Window, long> owners_;
};

// 0xRRGGBB of an RGBA crop.
std::vector<unsigned long> rgb_of(const std::vector<std::uint8_t>& rgba) {
  std::vector<unsigned long> out;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.push_back((static_cast<unsigned long>(rgba[i]) << 16) | (static_cast<unsigned long>(rgba[i + 1]) << 8) |
                  rgba[i + 2]);
  return out;
}

// The overlay dims what it shows to 60 %.
bool dimmed(const std::vector<unsigned long>& now, const std::vector<unsigned long>& desktop) {
  if (now.size() != desktop.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    for (int shift : {16, 8, 0}) {
      const int want = int(((desktop[i] >> shift) & 0xFF) * 6 / 10), got = int((now[i] >> shift) & 0xFF);
      if (std::abs(want - got) > 2) return false;
    }
  return true;
}

// What the screen showed at the library's block, frame by frame, from a shortcut on
// until `done` says the overlay is up.
struct Frames {
  int library = 0, overlay = 0, desktop = 0, other = 0;
};

constexpr int block = 8;

TEST(OverlayJourney, FromTheKeyTheScreenShowsTheLibraryOrTheOverlayAndNoOtherWindowIsTouched) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1280, .height = 800});
  test_support::Tint2Panel tint2(x);
  test_support::FakeXClient painter(x, {"--root", "--window", "name=notes,x=40,y=60,w=300,h=200,title=Notes"});
  auto binding = [](int key, const char* label) {
    return test_support::stored_binding(R"({"keyCode":)" + std::to_string(key) + R"(,"modifiers":6144,"keyLabel":")" +
                                        label + R"("})");
  };
  TrayProgram quorbit("quorbit-overlay-journey",
                      R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "CaptureRegionHotKey": )" +
                          binding(15, "R") + R"(, "CaptureWindowHotKey": )" + binding(13, "W") +
                          R"(, "PickColorHotKey": )" + binding(35, "P") + "}");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Open Library"));
  auto library = test_support::settled_window(x.display(), "Quorbit Library", 30s);
  ASSERT_TRUE(library) << quorbit.home.log();
  // A still part of the library page, clear of the other program's window.
  const int bx = library->x + int(library->width) * 3 / 4, by = library->y + int(library->height) * 3 / 4;
  const auto desktop = rgb_of(pattern_crop(bx, by, block, block));

  test_support::ScreenWatch watch(x.display());
  Unmaps unmaps(x.display());
  // Shortcut actions ended so far.
  auto ended = [&] { return testing::times_in(quorbit.home.log(), "capture: done"); };
  std::size_t captures = ended();
  auto through = [&](const std::vector<KeySym>& keys, bool dims) {
    const auto before = watch.read(bx, by, block, block);
    EXPECT_NE(before, desktop) << "the library does not show at its block";
    Frames frames;
    // The colour picker draws its loupe and readout at the pointer: for it the pointer
    // stands clear of the block, which then shows the frozen desktop.
    watch.move_pointer(dims ? bx : bx - 150, dims ? by : by - 150);
    watch.press(keys);
    const bool up = watch.until(
        [&] {
          auto now = watch.read(bx, by, block, block);
          if (now == before) {
            ++frames.library;
          } else if (dims && dimmed(now, desktop)) {
            ++frames.overlay;
            return true;
          } else if (now == desktop) {
            ++frames.desktop;
            // The colour picker's frozen frame is undimmed: it is up once its panel has
            // the keyboard.
            if (!dims) return test_support::keyboard_grabbed(x.display());
          } else {
            ++frames.other;
          }
          return false;
        },
        20s);
    EXPECT_TRUE(up) << quorbit.home.log();
    if (dims) {
      EXPECT_EQ(frames.desktop, 0) << "frames showed the desktop where the library is";
      EXPECT_EQ(frames.other, 0) << "frames showed neither the library nor the overlay";
    }
    EXPECT_GE(frames.library + frames.overlay + frames.desktop, 1);
    // Escape: the library is where it was, and the capture ends.
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::keyboard_grabbed(x.display()); }, 10s));
    watch.press({XK_Escape});
    EXPECT_TRUE(watch.until([&] { return watch.read(bx, by, block, block) == before; }, 20s));
    EXPECT_TRUE(test_support::wait_until([&] { return ended() > captures; }, 10s)) << quorbit.home.log();
    captures = ended();
  };
  {
    SCOPED_TRACE("region");
    through({XK_Control_L, XK_Alt_L, XK_r}, true);
  }
  {
    SCOPED_TRACE("window");
    through({XK_Control_L, XK_Alt_L, XK_w}, true);
  }
  {
    SCOPED_TRACE("colour picker");
    through({XK_Control_L, XK_Alt_L, XK_p}, false);
  }
  for (const auto& [w, pid] : unmaps.foreign(quorbit.program->pid()))
    ADD_FAILURE() << "window 0x" << std::hex << w << std::dec << " of process " << pid << " ("
                  << test_support::read_file("/proc/" + std::to_string(pid) + "/comm").substr(0, 15)
                  << ") was unmapped";
  EXPECT_TRUE(test_support::shown_window(x.display(), "Notes"));

  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
}

}  // namespace
}  // namespace quorbit::desktop::app
