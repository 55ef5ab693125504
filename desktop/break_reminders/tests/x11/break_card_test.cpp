// The break card on a real X server: "Try Now" draws it in the native card column
// (counted as shown for the preview layout, with its three buttons), and "End break"
// takes it away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/break_reminders/break_reminders.h"
#include "desktop/capture/state.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/native_cards.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/x11/cards.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace lc = desktop::preview::x11::cards;
using namespace std::chrono_literals;

// The break card once it is placed and stands still (its slide in is over).
std::optional<lc::CardFacts> break_card(const AppHandle& app) {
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

TEST(BreakCard, TryNowDrawsTheCardAndEndBreakTakesItAway) {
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
      [&](const AppHandle& app) {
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
            (void)std::system(("DISPLAY=" + test_support::shared_x_server().display() + " import -window root " +
                               (fs::temp_directory_path() / "quorbit-break-card.png").string() + " 2>/dev/null")
                                  .c_str());
          }
          auto actions = platform::native_cards::card_actions();
          if (actions.break_action) (void)actions.break_action(preview::PreviewAction::dismiss);
          gone = test_support::wait_until([&] {
            auto cards = on_loop(app, [] { return lc::cards(); });
            return std::none_of(cards.begin(), cards.end(),
                                [](const auto& c) { return c.id == "break-reminder" && !c.closing; });
          });
          break_reminders::stop(app);
          platform::native_cards::set_card_actions({});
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
  EXPECT_EQ(buttons, (std::vector<std::string>{"Snooze 5 minutes", "Pause breaks until tomorrow", "End break"}));
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace quorbit::desktop::testing
