// Captures leave the program's own windows out, as a user checks it under a window
// manager and a compositor: with the library window and a capture's card on screen over
// the fake client's pattern, a full-screen capture holds the pattern and the test
// window only; a window capture, the test window picked with a click, holds that
// window's pixels only, though the library window overlaps it, and is titled after it.
// Our windows, shown or hidden, are never a capture's source: a region over a test
// window titled "Build log" is titled "Build log" while the library, Welcome and
// Settings windows are open, and again once they are closed.
#include "desktop/app/tests/x11/journey.h"

#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;
using test_support::pattern_crop;
using test_support::pixel;

constexpr int target_x = 900, target_y = 150, target_w = 300, target_h = 200;
const std::vector<std::string> our_titles{"Quorbit Library", "Welcome to Quorbit", "Settings", "Quorbit screenshots"};

// The library's items, newest first, read after the program has let the library go.
std::vector<library::Item> items_of(const TrayProgram& quorbit) {
  std::vector<library::Item> out;
  auto library = library::Library::open(quorbit.home.library());
  if (!library) {
    ADD_FAILURE() << library.error().message;
    return out;
  }
  auto page = library->query(library::Query{});
  for (const auto& summary : page ? page->items : decltype(page->items){})
    if (auto item = library->get(summary.id)) out.push_back(*item);
  return out;
}

// No source of the item is one of our windows.
void expect_no_source_of_ours(const library::Item& item) {
  for (const auto& source : item.context.sources) {
    EXPECT_TRUE(std::ranges::find(our_titles, source.window_title) == our_titles.end())
        << item.title << " has our window \"" << source.window_title << "\" as a source";
    EXPECT_FALSE(source.app.starts_with("Quorbit")) << item.title << " has our program as a source";
  }
}

const std::vector<std::uint8_t> green{0, 255, 0, 255};

// How many pixels of the picture inside the window's rectangle are neither the pattern
// nor the test window.
std::size_t foreign_pixels(const records::RgbaImage& picture, const test_support::ShownWindow& w,
                           const test_support::ShownWindow& target) {
  auto in_target_frame = [&](int x, int y) {
    return x >= target.x && x < target.x + int(target.width) && y >= target.y && y < target.y + int(target.height);
  };
  std::size_t n = 0;
  for (int y = std::max(w.y, 0); y < std::min<int>(w.y + int(w.height), int(picture.height)); ++y)
    for (int x = std::max(w.x, 0); x < std::min<int>(w.x + int(w.width), int(picture.width)); ++x)
      if (!in_target_frame(x, y)) n += pixel(picture, x, y) != pattern_crop(x, y, 1, 1);
  return n;
}

TEST(CaptureJourney, CapturesUnderACompositorHoldNoneOfOurWindows) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1280, .height = 800});
  const std::string spec = "name=target,x=" + std::to_string(target_x) + ",y=" + std::to_string(target_y) +
                           ",w=" + std::to_string(target_w) + ",h=" + std::to_string(target_h) +
                           ",color=00ff00,title=Target";
  test_support::FakeXClient painter(x, {"--root", "--window", spec});
  TrayProgram quorbit("quorbit-capture-journey", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  std::optional<test_support::ShownWindow> target;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (target = test_support::shown_window(x.display(), "Target")).has_value(); }, 20s));

  ASSERT_TRUE(quorbit.panel->click("Open Library"));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(x.display(), "Quorbit Library").has_value(); }, 30s))
      << quorbit.home.log();
  // The first capture leaves its card on screen.
  ASSERT_TRUE(quorbit.panel->click("Capture Screen"));
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 1; }, 30s)) << quorbit.home.log();
  auto card = [&] { return test_support::shown_window(x.display(), "Quorbit screenshots"); };
  ASSERT_TRUE(test_support::wait_until([&] { return card().has_value(); }, 30s)) << quorbit.home.log();
  auto ours = test_support::shown_windows_of(x.display(), quorbit.program->pid());
  ASSERT_GE(ours.size(), 2u);

  // A malformed menu request on the way is refused and changes nothing.
  std::string error;
  EXPECT_EQ(
      quorbit.panel->call_menu("Event", g_variant_new("(isvu)", 987654, "clicked", g_variant_new_int32(0), 0u), &error),
      nullptr);
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(quorbit.panel->click("Capture Screen"));
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 2; }, 30s)) << quorbit.home.log();
  // Our windows come back.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_windows_of(x.display(), quorbit.program->pid()).size() >= ours.size(); }, 10s));

  // The window capture: the pointer picks the test window.
  ASSERT_TRUE(quorbit.panel->click("Capture Window"));
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s))
      << quorbit.home.log();
  ASSERT_EQ(on_display(x, "xdotool mousemove " + std::to_string(target_x + 150) + " " + std::to_string(target_y + 100) +
                              " sleep 0.2 click 1"),
            0);
  ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == 3; }, 30s)) << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  // The window capture is titled after the test window; no capture names ours.
  auto items = items_of(quorbit);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Target");
  ASSERT_EQ(items[0].context.sources.size(), 1u);
  EXPECT_EQ(items[0].context.sources[0].window_title, "Target");
  for (const auto& item : items) expect_no_source_of_ours(item);

  auto pictures = quorbit.pictures();
  ASSERT_EQ(pictures.size(), 3u);
  std::size_t screens = 0;
  for (const auto& picture : pictures) {
    if (picture.width != 1280u || picture.height != 800u) {
      // The window capture: the frame with its title bar, and inside it every pixel of
      // the window's green.
      EXPECT_EQ(picture.width, target->width);
      EXPECT_EQ(picture.height, target->height);
      std::size_t greens = 0;
      for (unsigned y = 0; y < picture.height; ++y)
        for (unsigned i = 0; i < picture.width; ++i) greens += pixel(picture, i, y) == green;
      EXPECT_EQ(greens, std::size_t(target_w) * target_h) << "the window's own pixels are not all in the capture";
      continue;
    }
    ++screens;
    for (const auto& w : ours)
      EXPECT_EQ(foreign_pixels(picture, w, *target), 0u)
          << "pixels of \"" << w.title << "\" (" << w.x << "," << w.y << " " << w.width << "×" << w.height
          << ") are in a full-screen capture";
    // The test window is in the picture, whole.
    std::size_t greens = 0;
    for (int y = target->y; y < target->y + int(target->height); ++y)
      for (int i = target->x; i < target->x + int(target->width); ++i) greens += pixel(picture, i, y) == green;
    EXPECT_EQ(greens, std::size_t(target_w) * target_h);
  }
  EXPECT_EQ(screens, 2u);
}

TEST(CaptureJourney, ARegionOverABuildLogIsTitledAfterItWithOurWindowsShownAndHidden) {
  test_support::XServer x({.window_manager = true, .width = 1280, .height = 800});
  test_support::FakeXClient painter(
      x, {"--root", "--window", "name=log,x=300,y=200,w=500,h=300,color=3050a0,title=Build log"});
  // Setup not finished: the Welcome window shows at launch.
  TrayProgram quorbit("quorbit-sources-journey",
                      R"({"ShowQuickPreviewAfterCapture": false, "AutoCopyCaptures": true, "CaptureRegionHotKey": )" +
                          test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") + "}");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  // A menu item by the start of its label (a shortcut may follow the words).
  auto menu_item = [&](const std::string& words) {
    for (const auto& label : quorbit.panel->labels())
      if (label.starts_with(words)) return label;
    return words;
  };
  std::vector<test_support::ShownWindow> ours;
  for (const auto& [item, title] : std::vector<std::pair<std::string, std::string>>{
           {"", "Welcome to Quorbit"}, {"Open Library", "Quorbit Library"}, {"Settings", "Settings"}}) {
    std::optional<test_support::ShownWindow> shown;
    if (!item.empty())
      shown = quorbit.open_from_tray(x, menu_item(item), title);
    else
      test_support::wait_until([&] { return (shown = test_support::shown_window(x.display(), title)).has_value(); },
                               60s);
    ASSERT_TRUE(shown) << title << " did not show\n" << quorbit.home.log();
    ours.push_back(*shown);
  }
  auto region_over_the_log = [&](std::size_t items) {
    ASSERT_EQ(on_display(x, "xdotool key ctrl+alt+r"), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s))
        << quorbit.home.log();
    ASSERT_EQ(on_display(x, "xdotool mousemove 400 280 mousedown 1 mousemove 500 350 mousemove 600 420 mouseup 1"), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return quorbit.items() == items; }, 30s)) << quorbit.home.log();
  };
  region_over_the_log(1);
  for (const auto& w : ours) test_support::close_window(x.display(), w.client);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return std::ranges::none_of(
            ours, [&](const auto& w) { return test_support::shown_window(x.display(), w.title).has_value(); });
      },
      20s));
  region_over_the_log(2);
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);

  auto items = items_of(quorbit);
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.title, "Build log");
    ASSERT_FALSE(item.context.sources.empty());
    EXPECT_EQ(item.context.sources[0].window_title, "Build log");
    expect_no_source_of_ours(item);
  }
}

}  // namespace
}  // namespace quorbit::desktop::app
