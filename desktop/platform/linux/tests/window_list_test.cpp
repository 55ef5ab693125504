// The window list and capture sources against Xvfb, with and without a window manager.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "desktop/platform/linux/screenshots/window_list.h"
#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::x11 {
namespace {

using test_support::FakeXClient;
using test_support::XSession;
using test_support::XSessionOptions;

// No session bus: the accessibility check answers no.
const bool no_bus = [] { return setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorbit-bus", 1) == 0; }();

// Three entries are expected back as sources: alpha, untitled and front. The other five each carry
// a trait that keeps them out: the desktop type, the dock type, opacity 0, desktop=1 and a width
// of 1. The test waits for front, the last entry, before it takes its snapshot.
const std::vector<std::string> table_windows{
    "--window", "name=desk,type=desktop,x=0,y=0,w=1280,h=800,class=Desk,title=Desktop",
    "--window", "name=alpha,x=50,y=60,w=300,h=200,class=Alpha,title=Alpha doc",
    "--window", "name=untitled,x=100,y=100,w=200,h=150,class=Beta",
    "--window", "name=dock,type=dock,x=0,y=0,w=1280,h=30,class=Panel,title=Panel",
    "--window", "name=ghost,x=120,y=120,w=100,h=100,opacity=0,class=Ghost,title=Ghost",
    "--window", "name=far,x=130,y=130,w=100,h=100,desktop=1,class=Far,title=Far",
    "--window", "name=thin,x=140,y=140,w=1,h=100,class=Thin,title=Thin",
    "--window", "name=front,x=400,y=300,w=200,h=200,class=Gamma,title=Front"};

TEST(WindowList, SourcesAreTheVisibleAppWindowsFrontToBack) {
  ASSERT_TRUE(no_bus);
  EXPECT_FALSE(accessibility_enabled());
  for (bool wm : {false, true}) {
    SCOPED_TRACE(wm ? "openbox" : "no window manager");
    // Each pass gets its own server and client, so window ids and stacking from one mode never
    // reach the other.
    XSession session({.window_manager = wm});
    FakeXClient client(session, table_windows);
    auto c = Connection::open(session.name().c_str());
    ASSERT_TRUE(c);
    // Openbox maps asynchronously: wait until the last window is listed.
    test_support::wait_until([&] {
      auto list = list_windows(*c, 1);
      return std::ranges::any_of(list, [&](auto& w) { return w.client == client.window("front"); });
    });
    // The region is as large as the desktop window, so no window drops out for its position. The
    // last argument is false here, and the accessibility note and the untrusted flag below go with
    // it.
    auto context = snapshot(*c, {0, 0, 1280, 800}, 1, false);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& s : context.sources) got.emplace_back(s.app, s.window_title);
    // The order is the reverse of the table, the last window first. A window without a title stays
    // in the list with an empty one.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"Gamma", "Front"}, {"Beta", ""}, {"Alpha", "Alpha doc"}}));
    ASSERT_EQ(context.notes.size(), 1u);
    EXPECT_EQ(context.notes[0], accessibility_off_note);
    EXPECT_FALSE(context.accessibility_trusted);
    ASSERT_FALSE(context.sources.empty());
    const auto& front = context.sources[0];
    // The id is the client's own window in both modes, even when the bounds below are those of the
    // window manager's frame.
    EXPECT_EQ(front.window_id, client.window("front"));
    EXPECT_EQ(front.pid, client.pid());
    EXPECT_EQ(front.bundle_id, "Gamma");
    EXPECT_EQ(front.layer, 0);
    if (wm) {
      EXPECT_GT(front.bounds.height, 200);  // the frame's title bar counts
    } else {
      EXPECT_EQ(front.bounds, (core::geometry::Rect{400, 300, 200, 200}));
    }
  }
}

TEST(WindowList, EdgesWindowAtAndIcons) {
  XSession session;
  std::vector<std::string> args{"--window", "name=alpha,x=50,y=60,w=300,h=200,class=Alpha,title=Alpha,icon=128"};
  // Nine more windows, at x = 700, 710 and so on to 780, make ten sources with alpha, two more
  // than the icons counted below. They also stay clear of the regions and points probed around
  // alpha.
  for (int i = 0; i < 9; ++i)
    args.insert(args.end(), {"--window", "name=w" + std::to_string(i) + ",x=" + std::to_string(700 + i * 10) +
                                             ",y=100,w=50,h=50,class=Many" + std::to_string(i) + ",icon=32"});
  FakeXClient client(session, args);
  auto c = Connection::open(session.name().c_str());
  ASSERT_TRUE(c);
  // Touching the right edge is no overlap; one pixel in is.
  EXPECT_TRUE(snapshot(*c, {350, 70, 10, 10}, 1, true).sources.empty());
  // Alpha starts at x = 50 and is 300 wide, so its last column is 349 and 350 is the first one
  // past it.
  auto inside = snapshot(*c, {349, 70, 10, 10}, 1, true);
  ASSERT_EQ(inside.sources.size(), 1u);
  EXPECT_EQ(inside.sources[0].bounds, (core::geometry::Rect{50, 60, 300, 200}));  // unclipped
  EXPECT_TRUE(inside.notes.empty());

  auto at = window_at(*c, 60, 70, 1, {});
  ASSERT_TRUE(at);
  EXPECT_EQ(at->window_id, client.window("alpha"));
  // With alpha excluded nothing else lies under the point, so the result is empty and does not
  // fall back to the excluded window.
  EXPECT_FALSE(window_at(*c, 60, 70, 1, {client.window("alpha")}));
  EXPECT_FALSE(window_at(*c, 1000, 700, 1, {}));  // the root

  auto sources = snapshot(*c, {0, 0, 1280, 800}, 1, true).sources;
  ASSERT_EQ(sources.size(), 10u);
  // Sources come front to back, which puts alpha, created first, at the end. Icons run out after
  // eight, so without the reversal alpha would get none.
  std::ranges::reverse(sources);  // alpha first: its 128 px icon
  fill_icons(*c, sources);
  int with_icons = 0;
  for (const auto& s : sources) with_icons += s.icon.has_value();
  EXPECT_EQ(with_icons, 8);
  ASSERT_TRUE(sources[0].icon);
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(sources[0].icon->starts_with(prefix));
  auto png = core::base64_decode(sources[0].icon->substr(prefix.size()));
  ASSERT_TRUE(png);
  auto icon = test_support::decode_png(*png);
  // The 128 px icon comes back scaled down to 64 by 64.
  EXPECT_EQ(icon.width, 64u);
  EXPECT_EQ(icon.height, 64u);
  // One process: every source of it shares the one lookup.
  EXPECT_EQ(sources[7].icon, sources[0].icon);
}

}  // namespace
}  // namespace quorbit::platform::x11
