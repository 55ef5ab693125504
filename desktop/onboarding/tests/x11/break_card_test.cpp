// Setup on a real X server: the permissions the X11 platform reads, "Try Now" drawing
// the break card in the native card column (counted as shown for the preview layout,
// taken away by "End break"), and the debug report on the X11 clipboard scrubbed of
// secrets as another program pastes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/activity/state.h"
#include "core/settings/state.h"
#include "desktop/activity/debug_report.h"
#include "desktop/app/linux_platform.h"
#include "desktop/break_reminders/break_reminders.h"
#include "desktop/capture/state.h"
#include "desktop/onboarding/onboarding.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/native_cards.h"
#include "desktop/platform/tests/on_loop.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/window_shell/gtk/tests/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace lc = desktop::preview::x11::cards;
using namespace std::chrono_literals;

// The break card once it is placed and stands still (its slide in is over).
std::optional<lc::CardFacts> break_card(const AppHandle& app) {
  // These outlive the wait so the result can be judged afterwards: card is what the latest pass
  // found, last is what the pass before it found.
  std::optional<lc::CardFacts> card, last;
  (void)test_support::wait_until(
      [&] {
        // Shifting the old sighting into last and emptying card means a pass that finds nothing
        // breaks the streak. Two sightings with a miss between them do not count as standing
        // still.
        last = std::exchange(card, std::nullopt);
        for (const auto& c : on_loop(app, [] { return lc::cards(); }))
          if (c.id == "break-reminder" && c.placed) card = c;
        // Two passes in a row, about 50 ms apart, must report the same frame. A card that has
        // moved from x 100 to x 90 between them keeps the wait going.
        return card && last && card->frame == last->frame;
      },
      10s, 50ms);
  // The wait's own answer is discarded, so the condition is tested again. After a timeout, card
  // may hold a frame that was still moving, and that yields nullopt.
  return card && last && card->frame == last->frame ? card : std::nullopt;
}

// The worker thread drives the reminders while h.run keeps the GTK loop turning on this thread.
// The worker stores what it saw in locals, and the expectations follow once it has been joined.
TEST(BreakCard, TryNowDrawsTheCardAndEndBreakTakesItAway) {
  // The process id keeps parallel runs apart. The remove_all below clears what an earlier process
  // with the same id may have left.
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
  // All start as false, so a step the worker does not reach shows up as a failed expectation.
  bool shown = false, gone = false, counted = false;
  std::string status;
  std::vector<std::string> buttons;
  h.run(
      [&](const AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        app.manage(state);
        app.manage(std::make_shared<capture::CaptureState>());
        app.manage(std::make_shared<preview::PreviewState>());
        // The waits below would block the loop that has to draw the card, hence a thread of their
        // own. The app handle is copied; the other locals are captured by reference and stay alive
        // until the join.
        worker = std::thread([&, app] {
          break_reminders::start(app);
          auto answer = break_reminders::break_reminders_control(app, "eyes");
          if (answer) status = (*answer)["status"].get<std::string>();
          if (auto card = break_card(app)) {
            shown = true;
            buttons = card->buttons;
            counted = break_reminders::card_shown(app);
            (void)std::system(("DISPLAY=" + shared_x_server().display() + " import -window root " +
                               (fs::temp_directory_path() / "quorbit-break-card.png").string() + " 2>/dev/null")
                                  .c_str());
          }
          // "End break" is exercised through the registered action rather than by a click on the
          // button.
          auto actions = platform::native_cards::card_actions();
          if (actions.break_action) (void)actions.break_action(preview::PreviewAction::dismiss);
          // A card already marked closing counts as gone, so its way out need not be finished.
          gone = test_support::wait_until([&] {
            auto cards = on_loop(app, [] { return lc::cards(); });
            return std::none_of(cards.begin(), cards.end(),
                                [](const auto& c) { return c.id == "break-reminder" && !c.closing; });
          });
          // Order matters: the reminders stop first, then their card actions are cleared, then the
          // column is dropped on the loop. The exit comes last because on_loop needs a running
          // loop.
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
  // The join must come before the locals are read, since it is what guarantees that the worker's
  // writes are complete and visible here.
  worker.join();
  fs::remove_all(dir);
  EXPECT_EQ(status, "Eye break now");
  // Fatal, because the counted flag and the button labels are filled in only when a card was
  // found.
  ASSERT_TRUE(shown) << "the break card was never placed";
  EXPECT_TRUE(counted);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Snooze 5 minutes", "Pause breaks until tomorrow", "End break"}));
  EXPECT_TRUE(gone);
}

// The permissions are read directly in the callback on the loop, so no worker is needed. The
// record is checked after the loop has ended.
TEST(SetupPermissions, TheX11PlatformReadsScreenKeyboardAndEventPosting) {
  GtkHarness h;
  core::json::Value record;
  h.run(
      [&](const AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        record = onboarding::get_setup_permissions(app);
        app.force_exit(0);
      },
      30s);
  EXPECT_EQ(record["screen"], "granted");
  EXPECT_EQ(record["keyboard_shortcuts"], "granted");
  EXPECT_EQ(record["event_posting"], "granted") << "Xvfb has XTEST";
  EXPECT_TRUE(record["accessibility"] == "granted" || record["accessibility"] == "not_granted");
}

// Two secrets take different routes into the report. One is the value of an environment variable,
// written bare in the activity's title; the other appears only as an assignment inside the
// activity's text.
TEST(DebugReport, ReachesTheClipboardAndTheFileScrubbed) {
  const fs::path dir = fs::temp_directory_path() / ("quorbit-debug-report-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  setenv("OPENAI_API_KEY", "zzzz9999", 1);
  // Moves the state directory into the test's own folder, which is where the report file is read
  // from further down.
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  std::shared_ptr<core::settings::SettingsState> state(std::move(*settings));
  core::RecordingEventSink events;
  core::activity::ActivityState::Dependencies deps{.events = events, .toggle_panel = {}};
  auto activity = core::activity::ActivityState::open(dir / "activity.json", std::nullopt, deps);
  ASSERT_TRUE(activity);
  std::shared_ptr<core::activity::ActivityState> log(std::move(*activity));
  ASSERT_TRUE(log->record_local_activity("blur zzzz9999", "first line\nOPENAI_API_KEY=abc123456789"));

  GtkHarness h;
  std::thread worker;
  // Starts as an error, so a worker that does not get as far as copying fails the assertion below
  // with "not run".
  std::expected<void, std::string> copied = std::unexpected(std::string("not run"));
  std::string pasted;
  h.run(
      [&](const AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        app.manage(state);
        app.manage(log);
        worker = std::thread([&, app] {
          copied = activity::copy_debug_report(app);
          // Another program pastes while our loop serves the selection.
          pasted = shell("DISPLAY=" + shared_x_server().display() + " timeout 10 xclip -o -selection clipboard");
          // The exit waits for the paste, because an X11 selection is served by the program that
          // owns it.
          app.force_exit(0);
        });
      },
      60s);
  worker.join();
  unsetenv("OPENAI_API_KEY");
  unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(copied) << copied.error();
  std::ifstream in(dir / "state" / "quorbit" / "debug-report.md");
  std::string file{std::istreambuf_iterator<char>(in), {}};
  // Masked to the nine permission bits, the mode must be exactly 0600: the owner reads and writes,
  // nobody else does either.
  EXPECT_EQ(fs::status(dir / "state" / "quorbit" / "debug-report.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
  for (const auto* text : {&pasted, &file}) {
    // The line breaks on both sides show that the variable's name is kept and the rest of its line
    // is replaced whole.
    EXPECT_NE(text->find("\nOPENAI_API_KEY=«redacted»\n"), std::string::npos) << *text;
    EXPECT_EQ(text->find("zzzz9999"), std::string::npos);
    EXPECT_EQ(text->find("abc123456789"), std::string::npos);
  }
  EXPECT_EQ(pasted, file);
}

}  // namespace
}  // namespace quorbit::desktop::testing
