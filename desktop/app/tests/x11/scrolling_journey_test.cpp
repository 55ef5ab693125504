// A scrolling capture as a user takes it in the running program: "Scrolling Capture…" in
// the tray opens the selection overlay, a drag selects a part of a test window whose
// page is far taller than the screen, "Automatic" on the capture's bar scrolls it to the
// end, and the library's picture is the page's columns under the selection, from its
// first row to its last, pixel for pixel. A menu request of the wrong shape on the way
// is refused.
#include "desktop/app/tests/x11/journey.h"

#include <X11/Xlib.h>

#include <thread>

#include "tests/fakes/scroll_page/pattern.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;
namespace page = test_support::scroll_page;

// The test page in its GTK window; `origin` is the page's top-left corner on the root.
struct PageWindow {
  PageWindow(const test_support::XServer& x, std::vector<std::string> args) {
    args.insert(args.begin(), QUORBIT_BINARY_DIR "/tests/fakes/scroll_page/quorbit-fake-scroll-page");
    child = std::make_unique<test_support::Child>(std::move(args), x.display(), true);
    std::string line;
    while (child->read_line(line))
      if (std::sscanf(line.c_str(), "ready %lx", &id) == 1) break;
    if (Display* d = XOpenDisplay(x.display().c_str())) {
      Window ignored = 0;
      XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &origin_x, &origin_y, &ignored);
      XCloseDisplay(d);
    }
  }
  std::unique_ptr<test_support::Child> child;
  Window id = 0;
  int origin_x = 0, origin_y = 0;
};

TEST(ScrollingJourney, AScrollingCaptureOfATallPageEqualsThePage) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1280, .height = 1024});
  TrayProgram quorbit("quorbit-scrolling-journey", R"({"onboardingVersion": 1, "AutoCopyCaptures": false})");
  // The page reads its scroll bar's end through the same accessibility bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", quorbit.bus.address().c_str(), 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  PageWindow target(x, {"--x", "40", "--y", "60"});
  ASSERT_NE(target.id, 0u);
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();

  ASSERT_TRUE(quorbit.panel->click("Scrolling Capture…"));
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s))
      << quorbit.home.log();
  const int ox = target.origin_x, oy = target.origin_y;
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(ox + 100) + " " + std::to_string(oy) +
                              " mousedown 1 mousemove " + std::to_string(ox + 400) + " " + std::to_string(oy + 300) +
                              " mousemove " + std::to_string(ox + 700) + " " + std::to_string(oy + 700) + " mouseup 1"),
            0);
  std::optional<test_support::ShownWindow> bar;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (bar = test_support::shown_window(x.display(), "Scrolling capture")).has_value(); }, 30s))
      << quorbit.home.log();
  // "Start" at the bar's right end, Auto being chosen, scrolls the page to its end; a
  // click the page was not yet ready for is repeated, as a user would.
  const auto diagnostics = quorbit.home.path() / ".local" / "state" / "quorbit" / "scroll-capture.log";
  auto scrolling = [&] { return test_support::read_file(diagnostics).find("scroll points=") != std::string::npos; };
  for (int attempt = 0; attempt < 3 && !scrolling(); ++attempt) {
    // The bar's page draws its controls, and the bar takes its place (its live parts move
    // all the while). A click that started the scrolling late hides the bar for each
    // frame: then there is nothing more to click.
    auto placed = test_support::settled_window(x.display(), "Scrolling capture", 15s, {}, 1.0);
    if (scrolling()) break;
    ASSERT_TRUE(bar = placed) << quorbit.home.log() << test_support::read_file(diagnostics);
    ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(bar->x + 564) + " " + std::to_string(bar->y + 53) +
                                " sleep 0.3 click 1"),
              0);
    test_support::wait_until(scrolling, 10s);
  }
  ASSERT_TRUE(scrolling()) << quorbit.home.log() << test_support::read_file(diagnostics);
  // A menu request of the wrong shape while the page scrolls is refused and changes
  // nothing.
  std::string error;
  EXPECT_EQ(quorbit.panel->call_menu("GetLayout", g_variant_new("(s)", "../../Scrolling Capture…"), &error), nullptr);
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 90s))
      << quorbit.home.log() << test_support::read_file(diagnostics);
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  auto pictures = quorbit.pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, 600u);
  ASSERT_EQ(pictures[0].height, page::height);
  EXPECT_TRUE(pictures[0].pixels == page::rgba(100, 0, 600, page::height)) << "the stitched picture is not the page";
}

}  // namespace
}  // namespace quorbit::desktop::app
