// The break card in the native card column, on a real X server: "Try Now" draws it
// (counted as shown for the preview layout) with its three buttons, and its "End break"
// button, pressed on the card, takes it away. Then the whole program as a user meets it
// beside openbox, xcompmgr and a tint2 panel: Settings' "Try Now" shows the card, and
// each of its buttons, clicked, does its work (the card goes at once; after "Pause
// breaks until tomorrow" it says so and the pause is kept in settings.json).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/break_reminders/break_reminders.h"
#include "desktop/capture/state.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"
#include "tests/support/accessibles.h"
#include "tests/support/files.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/program.h"
#include "tests/support/session_bus.h"
#include "tests/support/shown_windows.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace lc = desktop::preview::x11::cards;
using namespace std::chrono_literals;
using test_support::wait_until;

const std::vector<std::string> break_buttons{"Snooze 5 minutes", "Pause breaks until tomorrow", "End break"};

// The break card once it is placed and stands still (its slide in is over).
std::optional<lc::CardFacts> break_card(const window_shell::AppHandle& app) {
  std::optional<lc::CardFacts> card, last;
  (void)test_support::wait_until(
      [&] {
        last = std::exchange(card, std::nullopt);
        for (const auto& c : on_loop(app, [] { return lc::cards(); }))
          if (c.id == "break-reminder" && c.placed) card = c;
        return card && last && card->frame == last->frame;
      },
      10s, 50ms);
  return card && last && card->frame == last->frame ? card : std::nullopt;
}

TEST(BreakCard, TryNowDrawsTheCardAndItsEndBreakButtonTakesItAway) {
  const fs::path dir = fs::temp_directory_path() / ("quorbit-break-card-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  std::shared_ptr<core::settings::SettingsState> state(std::move(*settings));
  ASSERT_TRUE(state->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
    auto c = core::settings::break_reminders(s);
    c.eyes_enabled = true;
    (void)core::settings::set_break_reminders(s, c);
    return {};
  }));

  GtkHarness h;
  std::thread worker;
  bool shown = false, gone = false, counted = false;
  std::string status;
  std::vector<std::string> buttons;
  h.run(
      [&](const window_shell::AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        app.manage(state);
        app.manage(std::make_shared<capture::CaptureState>());
        app.manage(std::make_shared<preview::PreviewState>());
        worker = std::thread([&, app] {
          break_reminders::start(app);
          auto answer = break_reminders::break_reminders_control(app, "eyes");
          if (answer) status = (*answer)["status"].get<std::string>();
          if (auto card = break_card(app)) {
            shown = true;
            buttons = card->buttons;
            counted = break_reminders::card_shown(app);
          }
          // Pressed on the card, as the pointer and assistive technology press it.
          on_loop(app, [] {
            if (lc::CardView* card = lc::find("break-reminder")) lc::press_button(*card, 2, GDK_CURRENT_TIME);
            return 0;
          });
          gone = test_support::wait_until([&] {
            auto cards = on_loop(app, [] { return lc::cards(); });
            return std::none_of(cards.begin(), cards.end(),
                                [](const auto& c) { return c.id == "break-reminder" && !c.closing; });
          });
          break_reminders::stop(app);
          on_loop(app, [] {
            lc::forget_column();
            return 0;
          });
          app.force_exit(0);
        });
      },
      60s);
  worker.join();
  fs::remove_all(dir);
  EXPECT_EQ(status, "Eye break now");
  ASSERT_TRUE(shown) << "the break card was never placed";
  EXPECT_TRUE(counted);
  EXPECT_EQ(buttons, break_buttons);
  EXPECT_TRUE(gone) << "End break did not take the card away";
}

// The program's windows on the screen by title.
std::optional<test_support::ShownWindow> program_window(const std::string& display, pid_t pid,
                                                        const std::string& title) {
  for (const auto& w : test_support::shown_windows_of(display, pid))
    if (w.title == title) return w;
  return std::nullopt;
}

TEST(BreakCardProgram, EachButtonOfTheBreakCardDoesItsWorkInTheProgram) {
  test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
  test_support::Tint2Panel panel(x);
  test_support::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  test_support::ProgramHome home("quorbit-break-card-program",
                                 R"({"onboardingVersion": 1, "OpenSettingsHotKey": )" +
                                     test_support::stored_binding(R"({"keyCode":1,"modifiers":6144,"keyLabel":"S"})") +
                                     R"(, "BreakReminders": )" +
                                     test_support::stored_binding(R"({"eyes_enabled":true})") + "}");
  test_support::Program program(home.options(x.display(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()}));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(home.launched()) << home.log();
  const test_support::AccessibilityBus reader{bus.address(), x.display()};
  ASSERT_EQ(std::system(("DISPLAY=" + x.display() + " xdotool key ctrl+alt+s").c_str()), 0);
  ASSERT_TRUE(
      test_support::wait_until([&] { return program_window(x.display(), program.pid(), "Settings").has_value(); }, 30s))
      << home.log();

  // The card's buttons as the accessibility bus places them, while the card shows.
  auto card_buttons = [&] {
    std::vector<test_support::Accessible> found;
    for (const auto& b : reader.read(program.pid(), "'push button'"))
      if (std::ranges::find(break_buttons, b.name) != break_buttons.end()) found.push_back(b);
    return found;
  };
  const auto settings_file = home.path() / ".config" / "quorbit" / "settings.json";
  // Snooze and End break first: once paused, Try Now is off.
  for (const std::string& name : {break_buttons[0], break_buttons[2], break_buttons[1]}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test_support::wait_until([&] { return reader.press(program.pid(), "Try Now"); }, 30s, 250ms));
    std::vector<test_support::Accessible> buttons;
    ASSERT_TRUE(
        test_support::wait_until([&] { return (buttons = card_buttons()).size() == break_buttons.size(); }, 30s, 250ms))
        << "no break card\n"
        << home.log();
    const auto button = *std::ranges::find(buttons, name, &test_support::Accessible::name);
    // Over the card first (its buttons show while the pointer is on it), then the click.
    ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool mousemove {} {}", x.display(), button.x + button.width / 2,
                                      button.y - 60)
                              .c_str()),
              0);
    ASSERT_EQ(std::system(fmt::format("DISPLAY={} xdotool mousemove {} {} click 1", x.display(),
                                      button.x + button.width / 2, button.y + button.height / 2)
                              .c_str()),
              0);
    // The break lasts 20 s: a card that goes within 5 s went by its button.
    EXPECT_TRUE(test_support::wait_until([&] { return card_buttons().empty(); }, 5s, 250ms)) << name << " did nothing\n"
                                                                                             << home.log();
  }
  EXPECT_TRUE(test_support::wait_until([&] {
    return test_support::read_file(settings_file).find("BreakRemindersPausedUntil") != std::string::npos;
  })) << "the pause is not kept";
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.stop())) << home.log();
}

}  // namespace
}  // namespace quorbit::desktop::testing
