// The scrolling side on a real X server: Xvfb with openbox (and xcompmgr where the test
// says), a private session bus with its accessibility bus, and a GTK window that shows
// the test page in a scrolled window with classic scroll bars.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"
#include "desktop/platform/linux/scrolling/scrolling.h"
#include "tests/fakes/scroll_page/pattern.h"
#include "tests/support/session_bus.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::x11 {
namespace {

namespace page = test_support::scroll_page;
using test_support::Child;
using test_support::PrivateBus;
using test_support::XSession;
using test_support::XSessionOptions;

std::string page_program() { return QUORBIT_BINARY_DIR "/tests/fakes/scroll_page/quorbit-fake-scroll-page"; }

// A window of the fake page program, mapped and drawn.
struct PageWindow {
  std::unique_ptr<Child> child;
  Window id = 0;
  PageWindow(const XSession& x, std::vector<std::string> args) {
    args.insert(args.begin(), page_program());
    child = std::make_unique<Child>(std::move(args), x.name(), true);
    std::string line;
    while (child->read_line(line))
      if (std::sscanf(line.c_str(), "ready %lx", &id) == 1) break;
  }
};

class Scroll : public ::testing::Test {
 protected:
  void start(bool compositor) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    x = std::make_unique<XSession>(XSessionOptions{1280, 1024, true, compositor});
    setenv("DISPLAY", x->name().c_str(), 1);
    page_window = std::make_unique<PageWindow>(*x, std::vector<std::string>{"--x", "40", "--y", "60"});
    ASSERT_NE(page_window->id, 0u);
    d = XOpenDisplay(x->name().c_str());
    ASSERT_NE(d, nullptr);
    Window child = 0;
    XTranslateCoordinates(d, page_window->id, DefaultRootWindow(d), 0, 0, &origin_x, &origin_y, &child);
    reader = std::make_unique<atspi::Reader>(atspi::Reader::Options{
        std::make_shared<linux_screen::X11WindowFacts>(Connection::open(x->name().c_str())), 0, 1, nullptr});
    make_scrolling(0);
  }
  // The scrolling side, taking the windows of `own_pid` (0: this process) for its own.
  void make_scrolling(std::int32_t own_pid) {
    Scrolling::Options options;
    options.at_end = [this](const ScrollingTarget& t) {
      return reader->scroll_end(t.pid, t.bounds, {t.area.x + t.area.width / 2, t.area.y + t.area.height / 2});
    };
    options.own_pid = own_pid;
    scrolling = std::make_unique<Scrolling>(
        std::make_unique<ScreenCapture>(
            Connection::open(x->name().c_str()), [] { return std::vector<Window>{}; }, [] { return 1.0; }),
        std::move(options));
  }
  void TearDown() override {
    scrolling.reset();
    reader.reset();
    if (d) XCloseDisplay(d);
  }

  // A selection of the page's columns [left, left + w) and rows [top, top + h), as the
  // region capture gives it.
  Capture selection(int left, int top, std::uint32_t w, std::uint32_t h) const {
    Capture c;
    c.rect = core::geometry::Rect{double(origin_x + left), double(origin_y + top), double(w), double(h)};
    c.width = w;
    c.height = h;
    return c;
  }

  std::pair<int, int> pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }

  // The first page row the frame shows, or -1 when it shows no rows of the page.
  static int row_of(const desktop::records::RgbaImage& frame, std::uint32_t left) {
    for (std::uint32_t top = 0; top + frame.height <= page::height; ++top)
      if (page::rgba(left, top, frame.width, 1) ==
          std::vector<std::uint8_t>(frame.pixels.begin(), frame.pixels.begin() + frame.width * 4)) {
        if (page::rgba(left, top, frame.width, frame.height) == frame.pixels) return int(top);
      }
    return -1;
  }

  PrivateBus bus;
  std::unique_ptr<XSession> x;
  std::unique_ptr<PageWindow> page_window;
  Display* d = nullptr;
  int origin_x = 0, origin_y = 0;
  std::unique_ptr<atspi::Reader> reader;
  std::unique_ptr<Scrolling> scrolling;
};

TEST_F(Scroll, TargetsTheWindowHoldingTheSelectionAndReadsItsPixels) {
  for (bool compositor : {true, false}) {
    SCOPED_TRACE(compositor ? "composited" : "root grab");
    TearDown();
    d = nullptr;
    start(compositor);
    auto target = scrolling->target(selection(100, 0, 600, 500), false);
    ASSERT_TRUE(target) << target.error().display();
    EXPECT_EQ(target->window, page_window->id);
    EXPECT_EQ(target->pid, page_window->child->pid());
    EXPECT_EQ(target->pixel_width, 600u);
    auto frame = scrolling->frame(*target, true);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(row_of(*frame, 100), 0);
  }
}

TEST_F(Scroll, StepsWithTheWheelAndPutsThePointerBack) {
  start(true);
  auto target = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_TRUE(target) << target.error().display();
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1200, 1000);
  XSync(d, False);
  const auto before = pointer();
  ASSERT_TRUE(scrolling->step(*target, 120));
  EXPECT_EQ(pointer(), before);
  int row = 0;
  ASSERT_TRUE(test_support::wait_until([&] {
    auto frame = scrolling->frame(*target, true);
    row = frame ? row_of(*frame, 100) : -1;
    return row > 0;
  }));
  ASSERT_TRUE(scrolling->step(*target, -120));
  EXPECT_EQ(pointer(), before);
  EXPECT_TRUE(test_support::wait_until([&] {
    auto frame = scrolling->frame(*target, true);
    return frame && row_of(*frame, 100) == 0;
  }));
}

// Our own window in front of the selection (the bar beside a wide selection) would take
// the wheel under the pointer: the step scrolls the page through a point it leaves free,
// and is obstructed only while it covers the whole selection.
TEST_F(Scroll, OurOwnWindowOverTheCentreIsSteppedAround) {
  start(true);
  auto target = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_TRUE(target) << target.error().display();
  PageWindow ours(*x, {"--cover", "--x", "0", "--y", "0", "--width", "1000", "--height", "800", "--title", "Bar"});
  ASSERT_NE(ours.id, 0u);
  make_scrolling(ours.child->pid());

  auto covered = scrolling->step(*target, 120);
  ASSERT_FALSE(covered);
  EXPECT_EQ(covered.error().kind(), PlatformError::Kind::scroll_obstructed);
  EXPECT_TRUE(covered.error().display().ends_with(" is covering the scrolling point.")) << covered.error().display();

  // Over the selection's left two thirds, its centre included.
  XMoveResizeWindow(d, ours.id, 0, 0, static_cast<unsigned>(origin_x + 500), static_cast<unsigned>(origin_y + 450));
  XSync(d, False);
  ASSERT_TRUE(test_support::wait_until([&] {
    auto over = scrolling->windows({true, {target->area.x + target->area.width / 2, target->area.y, 1, 1}});
    return over && !over->empty() && over->front().pid == ours.child->pid() &&
           over->front().frame.x + over->front().frame.width < target->area.x + target->area.width;
  }));
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 1200, 1000);
  XSync(d, False);
  const auto before = pointer();
  ASSERT_TRUE(scrolling->step(*target, 120));
  EXPECT_EQ(pointer(), before);
  EXPECT_TRUE(test_support::wait_until([&] {
    auto frame = scrolling->frame(*target, true);
    return frame && row_of(*frame, 100) > 0;
  }));
}

TEST_F(Scroll, RefusesDistancesOutsideOneTo350Points) {
  start(false);
  auto target = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_TRUE(target);
  for (double distance : {0.5, -0.9, 351.0, -351.0, std::nan("")}) {
    auto stepped = scrolling->step(*target, distance);
    ASSERT_FALSE(stepped) << distance;
    EXPECT_EQ(stepped.error().display(), "capture failed: Invalid scrolling distance.");
  }
  EXPECT_TRUE(scrolling->step(*target, 350));
  EXPECT_TRUE(scrolling->step(*target, -350));
  EXPECT_EQ(wheel_clicks(1), 1);
  EXPECT_EQ(wheel_clicks(89), 1);
  EXPECT_EQ(wheel_clicks(90), 2);
  EXPECT_EQ(wheel_clicks(-350), 6);
}

TEST_F(Scroll, ACoveringWindowBlocksAndAMovedWindowIsRefused) {
  start(true);
  auto target = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_TRUE(target);
  // A selection over two windows never becomes a target.
  PageWindow cover(*x, {"--cover", "--x", "500", "--y", "300", "--width", "300", "--height", "200"});
  auto straddling = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_FALSE(straddling);
  EXPECT_EQ(straddling.error().display(), std::string("capture failed: ") + no_target_sentence);

  auto blocked = scrolling->frame(*target, true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), PlatformError::Kind::scroll_obstructed);
  EXPECT_TRUE(blocked.error().display().ends_with(" is covering part of the selected area."))
      << blocked.error().display();
  EXPECT_FALSE(scrolling->step(*target, 120));

  kill(cover.child->pid(), SIGUSR2);  // lowered below the page: the area is clear again
  EXPECT_TRUE(test_support::wait_until([&] { return bool(scrolling->frame(*target, true)); }));

  XMoveWindow(d, page_window->id, 80, 90);
  XSync(d, False);
  ASSERT_TRUE(test_support::wait_until([&] { return !scrolling->validate(*target, true); }));
  EXPECT_EQ(scrolling->validate(*target, true).error().display(),
            std::string("capture failed: ") + window_moved_sentence);
  page_window.reset();  // closed
  ASSERT_TRUE(test_support::wait_until([&] {
    auto v = scrolling->validate(*target, true);
    return !v && v.error().display() == std::string("capture failed: ") + window_gone_sentence;
  }));
}

TEST_F(Scroll, ReadsTheEndFromTheVerticalScrollBar) {
  start(true);
  auto target = scrolling->target(selection(100, 0, 600, 500), false);
  ASSERT_TRUE(target);
  ASSERT_TRUE(test_support::wait_until([&] { return scrolling->at_end(*target) == ScrollEnd::not_at_end; }));
  // Scroll to the bottom, each step's frame read once the page has drawn the step (a
  // busy page draws late, and an unchanged frame is not yet the end).
  const int bottom = int(page::height) - 700;  // the last viewport of the page
  int last = -1;
  for (int i = 0; i < 200 && last != bottom; ++i) {
    ASSERT_TRUE(scrolling->step(*target, 350));
    const int before = last;
    ASSERT_TRUE(test_support::wait_until([&] {
      auto frame = scrolling->frame(*target, true);
      if (frame) last = row_of(*frame, 100);
      return frame && last != before;
    }));
  }
  EXPECT_EQ(last, bottom);
  EXPECT_TRUE(test_support::wait_until([&] { return scrolling->at_end(*target) == ScrollEnd::at_end; }));
}

TEST(ScrollBlocker, NamesOnlyTheSystemDialogsDifferently) {
  EXPECT_EQ(blocker_label("SecurityAgent"), "A macOS dialog");
  EXPECT_EQ(blocker_label("UserNotificationCenter"), "A macOS dialog");
  EXPECT_EQ(blocker_label("Firefox"), "Firefox");
  EXPECT_EQ(blocker_label("SecurityAgent2"), "SecurityAgent2");
}

}  // namespace
}  // namespace quorbit::platform::x11
