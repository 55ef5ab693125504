// The program beside a real panel: tint2 with a system tray, openbox and xcompmgr, and
// no StatusNotifierItem host, so the program's tray icon docks in tint2's tray as an
// XEmbed icon. Twenty full-screen captures and twenty region overlays later the panel has
// never been unmapped, the icon is still docked, and a full-screen capture holds the
// panel, icon and all, as `import -window root` shows it.
#include "desktop/app/tests/x11/journey.h"

#include "tests/support/tint2_panel.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;

constexpr unsigned panel_height = 32;

// The bottom rows of a picture, where the panel lies.
std::vector<std::uint8_t> panel_rows(const records::RgbaImage& picture) {
  return {picture.pixels.end() - std::ptrdiff_t(std::size_t{picture.width} * panel_height * 4), picture.pixels.end()};
}

// The pixels of the panel's rows that are not its colour (#202020): our icon's.
std::size_t icon_pixels(const std::vector<std::uint8_t>& rows) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); i += 4)
    n += !(rows[i] == 0x20 && rows[i + 1] == 0x20 && rows[i + 2] == 0x20);
  return n;
}

TEST(PanelJourney, CapturesAndOverlaysLeaveThePanelAndOurTrayIconInPlaceAndInThePicture) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1280, .height = 800});
  test_support::Tint2Panel panel(x, {.height = panel_height});
  // A session bus with no tray host on it: the icon goes to the panel's XEmbed tray.
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  test_support::ProgramHome home(
      "quorbit-panel-journey",
      // No card and no library window after a capture: nothing of ours stays on screen.
      R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "AutoCopyCaptures": true, )"
      R"("CaptureFullScreenHotKey": )" +
          test_support::stored_binding(R"({"keyCode":3,"modifiers":6144,"keyLabel":"F"})") +
          R"(, "CaptureRegionHotKey": )" +
          test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") + "}");
  test_support::Program program(home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();
  // The icon as it stays: GTK's tray icon makes its window, and at once makes it again
  // when it is named, so the tray may dock the first one a moment before it goes. The one
  // that stays is the one that draws in the panel.
  auto icon_drawn = [&] {
    const auto shown = records::decode_rgba(test_support::root_png(x.display()));
    return shown && icon_pixels(panel_rows(*shown)) > 50;
  };
  ASSERT_TRUE(test_support::wait_until([&] { return panel.tray_icons().size() == 1 && icon_drawn(); }, 30s))
      << home.log();
  const auto icon = panel.tray_icons().front();

  // Presses a shortcut until it has done its work: a press that meets the capture before
  // it still finishing is refused with "A capture is already in progress.", and the user
  // presses again.
  auto refusals = [&] { return testing::times_in(home.log(), testing::busy_sentence); };
  auto press = [&](const std::string& keys, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto before = refusals();
      if (on_display(x, "xdotool key " + keys) != 0) return false;
      test_support::wait_until([&] { return done() || refusals() > before; }, 30s);
      if (done()) return true;
    }
    return false;
  };
  auto items = [&](std::size_t n) { return [&, n] { return home.library_files("metadata/items", ".json") == n; }; };
  auto picking = [&] { return test_support::pointer_grabbed(x.display()); };

  test_support::UnmapListener listener(x.display(), panel.window());
  for (std::size_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(press("ctrl+alt+f", items(i))) << home.log();
    ASSERT_TRUE(press("ctrl+alt+r", picking)) << home.log();
    ASSERT_EQ(on_display(x, "xdotool key Escape"), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return !picking(); }, 10s));
  }
  EXPECT_EQ(listener.unmaps(), 0) << "the panel or a window in it was unmapped";
  EXPECT_EQ(panel.tray_icons(), std::vector<Window>{icon});

  // The last capture beside what the screen shows now: the same panel, our icon in it.
  ASSERT_TRUE(press("ctrl+alt+f", items(21))) << home.log();
  const auto shown = records::decode_rgba(test_support::root_png(x.display()));
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << home.log();
  auto library = library::Library::open(home.library());
  ASSERT_TRUE(library) << library.error().message;
  auto page = library->query(library::Query{});
  ASSERT_TRUE(page && !page->items.empty());
  auto file = library->asset_path(page->items.front().id);  // the newest
  ASSERT_TRUE(file);
  auto picture = records::decode_rgba(test_support::read_file(*file));
  ASSERT_TRUE(picture) << picture.error();
  ASSERT_EQ(picture->width, shown->width);
  ASSERT_EQ(picture->height, shown->height);
  const auto captured = panel_rows(*picture), on_screen = panel_rows(*shown);
  EXPECT_TRUE(captured == on_screen) << "the captured panel differs from the screen's";
  EXPECT_GT(icon_pixels(captured), 50u) << "our tray icon is not in the picture";
}

}  // namespace
}  // namespace quorbit::desktop::app
