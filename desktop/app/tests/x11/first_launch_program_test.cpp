// A first launch of quorbit-desktop as a new user meets it: a fresh home, a private X
// server with a window manager and a private session bus on which this test is the
// panel. The welcome tour opens; "Skip tour" and "Finish setup", clicked with xdotool,
// open the library and close the tour for good; the tray menu lists its items, ignores
// requests a panel should not send, and "Quit Quorbit" ends the program with 0.
#include <gtest/gtest.h>

#include <chrono>

#include "core/json/json.h"
#include "desktop/tray/x11/tests/panel.h"
#include "tests/support/program.h"
#include "tests/support/session_bus.h"
#include "tests/support/shown_windows.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app {
namespace {

using namespace std::chrono_literals;
using test_support::Program;

// The tour's page in its 880 × 760 window: the footer's buttons and the first and last
// of the slide dots, from the window's top-left corner, and the accent colour that fills
// the primary button and the current dot.
struct TourPoint {
  int x, y;
};
constexpr TourPoint skip_tour{685, 726};
constexpr TourPoint primary_button{799, 726};  // "Get started", and on the last slide "Finish setup"
constexpr TourPoint first_dot{392, 727};
constexpr TourPoint last_dot{487, 727};
constexpr unsigned long accent = 0xCAFA36;

bool shows_accent(const std::string& display, const test_support::ShownWindow& window, TourPoint at) {
  return test_support::screen_pixel(display, window.x + at.x, window.y + at.y) == accent;
}

void click(const std::string& display, const test_support::ShownWindow& window, TourPoint at) {
  ASSERT_EQ(std::system(("DISPLAY=" + display + " xdotool mousemove " + std::to_string(window.x + at.x) + " " +
                         std::to_string(window.y + at.y) + " click 1")
                            .c_str()),
            0);
}

TEST(FirstLaunch, TheTourOpensTheLibraryAndTheTrayQuitsWithZero) {
  test_support::XServer x({.window_manager = true});
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  testing::Watcher watcher(bus.address());
  test_support::ProgramHome home("quorbit-first-launch", "{}");
  Program program(home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
  ASSERT_TRUE(program.started());

  std::optional<test_support::ShownWindow> tour;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (tour = test_support::shown_window(x.display(), "Welcome to Quorbit")).has_value(); }, 60s))
      << home.log();
  // The page's points are counted from its own corner, inside the window manager's frame.
  tour = test_support::client_area(x.display(), *tour);
  EXPECT_EQ(tour->width, 880u);
  EXPECT_EQ(tour->height, 760u);
  // The page has drawn its first slide once the first dot is lit.
  ASSERT_TRUE(test_support::wait_until([&] { return shows_accent(x.display(), *tour, first_dot); }, 60s)) << home.log();
  EXPECT_FALSE(test_support::shown_window(x.display(), "Quorbit Library"));

  click(x.display(), *tour, skip_tour);
  ASSERT_TRUE(test_support::wait_until([&] { return shows_accent(x.display(), *tour, last_dot); }, 10s))
      << "Skip tour did not reach the last slide";
  ASSERT_TRUE(shows_accent(x.display(), *tour, primary_button));
  click(x.display(), *tour, primary_button);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::shown_window(x.display(), "Quorbit Library").has_value(); }, 30s))
      << home.log();
  EXPECT_TRUE(
      test_support::wait_until([&] { return !test_support::shown_window(x.display(), "Welcome to Quorbit"); }, 10s));
  auto settings = core::json::parse(test_support::read_file(home.path() / ".config" / "quorbit" / "settings.json"));
  ASSERT_TRUE(settings) << settings.error().message;
  EXPECT_EQ(settings->value("onboardingVersion", 0), 1);

  ASSERT_TRUE(test_support::wait_until([&] { return watcher.item_registered(); }, 30s)) << home.log();
  testing::Panel panel(bus.address());
  std::vector<std::string> labels;
  ASSERT_TRUE(test_support::wait_until([&] { return !(labels = panel.labels()).empty(); }, 30s)) << home.log();
  for (const char* wanted : {"Capture Region", "Open Library", "Settings", "Quit Quorbit"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), wanted), labels.end()) << wanted;

  // A panel's malformed requests are answered with an error and change nothing: an item
  // id the menu does not have, and an event whose arguments have the wrong types.
  std::string error;
  EXPECT_EQ(panel.call_menu("Event", g_variant_new("(isvu)", 999999, "clicked", g_variant_new_int32(0), 0u), &error),
            nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(panel.call_menu("Event", g_variant_new("(ss)", "Quit Quorbit", "clicked"), &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(program.wait(1s)) << "the program ended on a malformed request\n" << home.log();
  EXPECT_EQ(panel.labels(), labels);

  ASSERT_TRUE(panel.click("Quit Quorbit"));
  EXPECT_TRUE(Program::exited_cleanly(program.wait(30s))) << home.log();
}

}  // namespace
}  // namespace quorbit::desktop::app
