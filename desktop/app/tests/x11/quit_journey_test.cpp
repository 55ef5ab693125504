// Quitting while a capture is still being saved, both ways a user quits: the tray's
// "Quit Quorbit" and the session's SIGTERM at logout. A 3840 × 2160 screen makes the
// PNG take a while; the quit arrives the moment the screen has been grabbed (the
// library window, hidden for the grab, comes back). The program waits, the picture is
// in the library whole, and then it exits with 0.
#include "desktop/app/tests/x11/journey.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <thread>

#include "tests/support/pixels.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app {
namespace {

using namespace testing;

// Waits until the client has been unmapped and mapped again (without a compositor the
// capture withdraws our window for the grab and shows it again); false after the limit.
bool hidden_and_shown_again(const std::string& display, Window client, std::chrono::seconds limit) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  XSelectInput(d, client, StructureNotifyMask);
  XSync(d, False);
  const auto end = std::chrono::steady_clock::now() + limit;
  bool unmapped = false, mapped = false;
  while (!mapped && std::chrono::steady_clock::now() < end) {
    XEvent event;
    if (!XCheckTypedWindowEvent(d, client, unmapped ? MapNotify : UnmapNotify, &event))
      std::this_thread::sleep_for(1ms);
    else if (unmapped)
      mapped = true;
    else
      unmapped = true;
  }
  XCloseDisplay(d);
  return mapped;
}

enum class QuitBy { tray, sigterm };

class QuitJourney : public ::testing::TestWithParam<QuitBy> {};

TEST_P(QuitJourney, AQuitWhileACaptureSavesWaitsForTheWholePicture) {
  test_support::XServer x({.window_manager = true, .width = 3840, .height = 2160});
  test_support::FakeXClient painter(x, {"--root"});
  // No card: the library window is the only window of ours on screen.
  TrayProgram quorbit("quorbit-quit-journey", R"({"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  auto library = quorbit.open_from_tray(x, "Open Library", "Quorbit Library");
  ASSERT_TRUE(library) << quorbit.home.log();
  // A malformed menu request on the way is refused and changes nothing.
  std::string error;
  EXPECT_EQ(quorbit.panel->call_menu("Event", g_variant_new("(ss)", "Capture Screen", "clicked"), &error), nullptr);
  EXPECT_FALSE(error.empty());

  ASSERT_TRUE(quorbit.panel->click("Capture Screen"));
  ASSERT_TRUE(hidden_and_shown_again(x.display(), library->client, 30s)) << "no capture\n" << quorbit.home.log();
  if (GetParam() == QuitBy::tray)
    ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  else
    ASSERT_EQ(::kill(quorbit.program->pid(), SIGTERM), 0);
  expect_ended_cleanly(quorbit, 60s);

  auto pictures = quorbit.pictures();
  ASSERT_EQ(pictures.size(), 1u) << "the capture taken before the quit is not in the library\n" << quorbit.home.log();
  ASSERT_EQ(pictures[0].width, 3840u);
  ASSERT_EQ(pictures[0].height, 2160u);
  EXPECT_TRUE(pictures[0].pixels == test_support::pattern_crop(0, 0, 3840, 2160))
      << "the stored picture is not the screen";
}

INSTANTIATE_TEST_SUITE_P(Quit, QuitJourney, ::testing::Values(QuitBy::tray, QuitBy::sigterm),
                         [](const auto& quit) { return quit.param == QuitBy::tray ? "TrayQuit" : "Sigterm"; });

}  // namespace
}  // namespace quorbit::desktop::app
