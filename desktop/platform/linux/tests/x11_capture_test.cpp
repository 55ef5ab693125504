// Root and window grabs against Xvfb with the fake client's root pattern: pixels are
// compared byte for byte.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include "desktop/platform/capture_png.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "tests/support/pixels.h"
#include "tests/support/shown_windows.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::x11 {
namespace {

using test_support::decode_png;
using test_support::FakeXClient;
using test_support::OwnWindow;
using test_support::pattern_crop;
using test_support::pixel;
using test_support::XSession;
using test_support::XSessionOptions;

// Two RandR monitors side by side: LEFT takes the screen's output, RIGHT (primary) none.
void split_monitors(const std::string& display, int width, int height) {
  Display* d = XOpenDisplay(display.c_str());
  Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResources(d, root);
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 && resources && resources->noutput ? 1 : 0);
    m->name = XInternAtom(d, i == 0 ? "LEFT" : "RIGHT", False);
    m->x = i * width / 2;
    m->y = 0;
    m->width = width / 2;
    m->height = height;
    m->mwidth = 100;
    m->mheight = 100;
    m->primary = i == 1;
    if (m->noutput) m->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, root, m);
    XFree(m);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(d, False);
  XCloseDisplay(d);
}

std::unique_ptr<ScreenCapture> capture_on(const XSession& session, OwnWindows own = {}, double scale = 1) {
  auto c = Connection::open(session.name().c_str());
  EXPECT_TRUE(c);
  return std::make_unique<ScreenCapture>(std::move(c), std::move(own), [scale] { return scale; });
}

const std::vector<std::uint8_t> magenta{255, 0, 255, 255};

TEST(X11Capture, TilesSplitAnAreaOverDisplaysWithoutGapOrOverlap) {
  const std::vector<core::geometry::Rect> displays{{0, 0, 100, 100}, {100, 0, 100, 100}};
  struct Row {
    core::geometry::Rect area;
    std::uint32_t pw, ph;
    std::vector<Tile> tiles;
  };
  const Row rows[] = {
      {{50, 10, 100, 20}, 100, 20, {{{50, 10, 50, 20}, 0, 0, 0, 50, 20}, {{0, 10, 50, 20}, 1, 50, 0, 50, 20}}},
      // Scale 2: neighbouring tiles meet at the rounded pixel.
      {{90.25, 0, 20, 10}, 40, 20, {{{90.25, 0, 9.75, 10}, 0, 0, 0, 20, 20}, {{0, 0, 10.25, 10}, 1, 20, 0, 20, 20}}},
      // Touching the edge only is no tile.
      {{100, 0, 50, 50}, 50, 50, {{{0, 0, 50, 50}, 1, 0, 0, 50, 50}}},
  };
  for (const auto& row : rows) {
    auto got = tiles(row.area, row.pw, row.ph, displays);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, row.tiles);
  }
  const std::string outside = "capture failed: The screenshot selection is outside the available displays.";
  const std::string invalid = "capture failed: Invalid screenshot bounds.";
  EXPECT_EQ(tiles({300, 0, 10, 10}, 10, 10, displays).error().display(), outside);
  EXPECT_EQ(tiles({0, 0, 10, 10}, 10, 10, {}).error().display(), outside);
  EXPECT_EQ(tiles({0, 0, 0, 10}, 10, 10, displays).error().display(), invalid);
  EXPECT_EQ(tiles({0, 0, 10, 10}, 0, 10, displays).error().display(), invalid);
  EXPECT_EQ(tiles({0, 0, 20000, 20000}, 20000, 8001, displays).error().display(), invalid);  // over 160,000,000
  EXPECT_EQ(tiles({0, 0, NAN, 10}, 10, 10, displays).error().display(), invalid);
}

TEST(X11Capture, FullScreenEqualsThePatternAndLeavesNoSharedMemory) {
  XSession session;
  FakeXClient client(session, {"--root"});
  auto capture = capture_on(session);
  auto shot = capture->main_display(false);
  ASSERT_TRUE(shot) << shot.error().display();
  EXPECT_EQ(shot->width, 1280u);
  EXPECT_EQ(shot->height, 800u);
  EXPECT_EQ(shot->rect, (core::geometry::Rect{0, 0, 1280, 800}));
  ASSERT_TRUE(shot->pixels);
  EXPECT_TRUE(shot->pixels->pixels == pattern_crop(0, 0, 1280, 800));
  // The PNG comes later, from the pixels, and holds the same.
  EXPECT_TRUE(shot->png.empty());
  auto png = encode_capture_png(*shot->pixels);
  ASSERT_TRUE(png);
  EXPECT_TRUE(decode_png(*png).pixels == shot->pixels->pixels);
  // The capture keeps its segment between grabs: smaller, odd-sized and larger grabs
  // after one another each read their own pixels.
  const core::geometry::Rect areas[] = {{3, 5, 17, 9}, {0, 0, 1280, 800}, {101, 7, 333, 211}, {0, 0, 1280, 800}};
  for (const auto& a : areas) {
    auto again = capture->area(a, false);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_TRUE(again->pixels->pixels ==
                pattern_crop(int(a.x), int(a.y), std::uint32_t(a.width), std::uint32_t(a.height)))
        << a.x << "," << a.y << " " << a.width << "x" << a.height;
  }
  // The frozen screen stays in the server; what a pick reads of it is the screen.
  auto frozen = capture->freeze(false);
  ASSERT_TRUE(frozen) << frozen.error().display();
  EXPECT_EQ((*frozen)->width(), 1280u);
  auto read = (*frozen)->read({101, 7, 333, 211});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->pixels == pattern_crop(101, 7, 333, 211));
  EXPECT_EQ(test_support::our_shm_segments(), 0);
}

// The segment of the grabs goes once no grab used it for the capture's delay, and the
// next grab makes a new one and reads the screen as before.
TEST(X11Capture, TheGrabsSegmentIsGivenBackWhenIdleAndMadeAgainForTheNextGrab) {
  XSession session;
  FakeXClient client(session, {"--root"});
  auto c = Connection::open(session.name().c_str());
  ASSERT_TRUE(c);
  ScreenCapture capture(
      std::move(c), {}, [] { return 1.0; }, core::shared_system_clock(), std::chrono::milliseconds(100));
  for (int round = 0; round < 2; ++round) {
    auto shot = capture.area({10, 20, 300, 200}, false);
    ASSERT_TRUE(shot) << shot.error().display();
    EXPECT_TRUE(shot->pixels->pixels == pattern_crop(10, 20, 300, 200)) << "round " << round;
    EXPECT_GE(capture.segment_bytes(), 300u * 200 * 4) << "round " << round;
    EXPECT_TRUE(test_support::wait_until([&] { return capture.segment_bytes() == 0; }))
        << "the segment was kept in round " << round;
  }
}

TEST(X11Capture, AreaAcrossTwoMonitorsIsStitchedAndOutsideThemFails) {
  XSession session;
  FakeXClient client(session, {"--root"});
  split_monitors(session.name(), 1280, 800);
  auto capture = capture_on(session);
  auto list = capture->monitors();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(main_monitor(list)->name, "RIGHT");
  auto main = capture->main_display(false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->rect, (core::geometry::Rect{640, 0, 640, 800}));
  EXPECT_TRUE(main->pixels->pixels == pattern_crop(640, 0, 640, 800));

  auto across = capture->area({600, 100, 100, 50}, false);
  ASSERT_TRUE(across) << across.error().display();
  EXPECT_EQ(across->width, 100u);
  EXPECT_TRUE(across->pixels->pixels == pattern_crop(600, 100, 100, 50));

  auto outside = capture->area({2000, 2000, 10, 10}, false);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().display(), "capture failed: The screenshot selection is outside the available displays.");
}

TEST(X11Capture, PointsAreRootPixelsOverTheWindowScale) {
  XSession session;
  FakeXClient client(session, {"--root"});
  auto capture = capture_on(session, {}, 2);
  auto shot = capture->area({50, 50, 100, 75}, false);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(shot->height, 150u);
  EXPECT_TRUE(shot->pixels->pixels == pattern_crop(100, 100, 200, 150));
  auto main = capture->main_display(false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->rect, (core::geometry::Rect{0, 0, 640, 400}));
  EXPECT_EQ(main->width, 1280u);
}

TEST(OwnWindows, OurWindowIsLeftOutOfGrabsOnlyWhileExcludedAndComesBack) {
  for (bool compositor : {false, true})
    for (bool managed : {false, true}) {
      SCOPED_TRACE(std::string(managed ? "managed by openbox" : "override-redirect") +
                   (compositor ? ", xcompmgr" : ", no compositor"));
      XSession session({.window_manager = managed || compositor, .compositor = compositor});
      FakeXClient client(session, {"--root"});
      OwnWindow ours(session.name(), 300, 200, 100, 80, managed);
      const auto [ox, oy] = ours.origin();
      auto capture = capture_on(session, [&] { return std::vector<Window>{ours.id()}; });
      // The window manager's frame around ours (or ours), watched for an unmap.
      const Window outer = *outermost(capture->connection(), ours.id());
      test_support::UnmapListener frame(session.name(), outer);

      // In a grab that does not leave it out once it shows: a compositor draws a window
      // just mapped a moment later.
      EXPECT_TRUE(test_support::wait_until([&] {
        auto present = capture->main_display(false);
        return present && pixel(*present->pixels, ox + 10, oy + 10) == magenta;
      })) << "our window never reached the screen";

      auto full = capture->main_display(true);
      ASSERT_TRUE(full) << full.error().display();
      EXPECT_TRUE(full->pixels->pixels == pattern_crop(0, 0, 1280, 800));
      EXPECT_EQ(capture->last_composed(), compositor);
      EXPECT_TRUE(ours.viewable());
      EXPECT_EQ(ours.origin(), std::pair(ox, oy));

      auto region = capture->area({double(ox) - 20, double(oy) - 20, 60, 60}, true);
      ASSERT_TRUE(region);
      EXPECT_TRUE(region->pixels->pixels == pattern_crop(ox - 20, oy - 20, 60, 60));
      EXPECT_TRUE(ours.viewable());
      // A grab that does not reach our window leaves it alone.
      auto away = capture->area({900, 600, 10, 10}, true);
      ASSERT_TRUE(away);
      EXPECT_EQ(capture->last_hide_wait().count(), 0);

      // The frozen screen of a pick: under a compositor ours stay shown and out of the
      // picture; without one they stay hidden until the overlay is up, then come back.
      {
        auto frozen = capture->freeze(true);
        ASSERT_TRUE(frozen) << frozen.error().display();
        auto read = (*frozen)->read({ox - 20, oy - 20, 60, 60});
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->pixels == pattern_crop(ox - 20, oy - 20, 60, 60));
        EXPECT_EQ(ours.viewable(), compositor);
        (*frozen)->restore_hidden();
        EXPECT_TRUE(ours.viewable());
        EXPECT_EQ(ours.origin(), std::pair(ox, oy));
      }

      auto after = capture->main_display(false);
      ASSERT_TRUE(after);
      EXPECT_EQ(pixel(*after->pixels, ox + 10, oy + 10), magenta);
      // With a compositor nothing is unmapped at all, the window manager's frame included.
      // (Without one ours must leave the screen: an unmanaged one is unmapped, a framed
      // one withdrawn, whose frame the window manager then takes away itself.)
      if (compositor) {
        EXPECT_EQ(frame.unmaps(), 0);
      }
    }
}

// An icon of "ours" docked in the panel's tray the way a status icon docks: an XEmbed
// window handed to the tray's selection owner.
class DockedIcon {
 public:
  DockedIcon(const std::string& display, Window tray_owner) {
    d_ = XOpenDisplay(display.c_str());
    XSetWindowAttributes a{};
    a.background_pixel = 0xFF00FF;
    id_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 24, 24, 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel, &a);
    const long info[2] = {0, 1};  // XEmbed version 0, mapped
    const Atom embed = XInternAtom(d_, "_XEMBED_INFO", False);
    XChangeProperty(d_, id_, embed, embed, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    XEvent dock{};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = tray_owner;
    dock.xclient.message_type = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    dock.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    dock.xclient.data.l[2] = long(id_);
    XSendEvent(d_, tray_owner, False, NoEventMask, &dock);
    XSync(d_, False);
  }
  ~DockedIcon() { XCloseDisplay(d_); }
  Window id() const { return id_; }

 private:
  Display* d_ = nullptr;
  Window id_ = 0;
};

// The rows [top, top + height) of an RGBA image.
std::vector<std::uint8_t> rows(const desktop::records::RgbaImage& image, std::uint32_t top, std::uint32_t height) {
  auto from = image.pixels.begin() + std::ptrdiff_t(std::size_t{top} * image.width * 4);
  return {from, from + std::ptrdiff_t(std::size_t{height} * image.width * 4)};
}

TEST(OwnWindows, OurIconInAPanelsTrayStaysInTheGrabsAndThePanelIsNeverUnmapped) {
  XSession session({.window_manager = true});
  FakeXClient client(session, {"--root"});
  test_support::Tint2Panel panel(session);
  Display* probe = XOpenDisplay(session.name().c_str());
  const Window tray = XGetSelectionOwner(probe, XInternAtom(probe, "_NET_SYSTEM_TRAY_S0", False));
  XCloseDisplay(probe);
  DockedIcon icon(session.name(), tray);
  ASSERT_TRUE(test_support::wait_until([&] { return panel.tray_icons().size() == 1; }));
  auto capture = capture_on(session, [&] { return std::vector<Window>{icon.id()}; });
  auto& c = capture->connection();
  ASSERT_FALSE(hiding_window(c, icon.id()));
  test_support::UnmapListener listener(session.name(), panel.window());

  // Twenty full-screen grabs and frozen frames for an overlay, our windows left out.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(capture->main_display(true));
    ASSERT_TRUE(capture->freeze(true));
  }
  EXPECT_EQ(listener.unmaps(), 0);
  auto shot = capture->main_display(true);
  ASSERT_TRUE(shot);
  auto shown = decode_png(test_support::root_png(session.name()));
  ASSERT_EQ(shown.width, shot->pixels->width);
  // The panel's 32 rows at the bottom: the icon among them, as the screen shows them.
  const auto panel_rows = rows(*shot->pixels, shot->height - 32, 32);
  EXPECT_TRUE(panel_rows == rows(shown, shown.height - 32, 32));
  bool icon_shown = false;
  for (std::size_t i = 0; i + 4 <= panel_rows.size() && !icon_shown; i += 4)
    icon_shown = panel_rows[i] == 255 && panel_rows[i + 1] == 0 && panel_rows[i + 2] == 255;
  EXPECT_TRUE(icon_shown) << "the docked icon is not in the picture";
  EXPECT_EQ(panel.tray_icons().size(), 1u);
}

TEST(X11Capture, WindowFrameComesWithDecorationsAndWholeUnderACompositor) {
  const std::vector<std::string> windows{"--root", "--window",
                                         "name=target,x=200,y=150,w=300,h=200,color=00ff00,title=Target", "--window",
                                         "name=cover,x=400,y=250,w=200,h=150,color=0000ff,title=Cover"};
  for (bool compositor : {false, true}) {
    SCOPED_TRACE(compositor ? "xcompmgr" : "no compositor");
    XSession session({.window_manager = true, .compositor = compositor});
    FakeXClient client(session, windows);
    auto capture = capture_on(session);
    auto& c = capture->connection();
    ASSERT_EQ(compositor_running(c), compositor);
    ASSERT_TRUE(test_support::wait_until([&] { return window_frame(c, client.window("target"))->height > 200; }));
    auto frame = *window_frame(c, client.window("target"));
    auto shot = capture->window(client.window("target"));
    ASSERT_TRUE(shot) << shot.error().display();
    EXPECT_EQ(shot->width, frame.width);
    EXPECT_EQ(shot->height, frame.height);
    EXPECT_EQ(shot->rect,
              (core::geometry::Rect{double(frame.x), double(frame.y), double(frame.width), double(frame.height)}));
    EXPECT_EQ(pixel(*shot->pixels, frame.width / 2, frame.height / 2), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    // The covered corner: what covers it without a compositor, the window itself with one.
    const std::vector<std::uint8_t> green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(pixel(*shot->pixels, frame.width - 20, frame.height - 20), compositor ? green : blue);
  }
}

TEST(X11Capture, AClosedWindowIsOneSentence) {
  XSession session;
  auto capture = capture_on(session);
  auto& c = capture->connection();
  Window w = XCreateSimpleWindow(c.display(), c.root(), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(c.display(), w);
  XSync(c.display(), False);
  auto shot = capture->window(w);
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error().display(), "capture failed: The window closed before it could be captured.");
}

}  // namespace
}  // namespace quorbit::platform::x11
