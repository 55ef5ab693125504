// Capture dispatch: what each action reaches, the three reports of a failure, the
// settings page's shortcut recorder, and the menu's delay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>

#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/state.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/window_shell/app.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::capture {
namespace {

namespace fs = std::filesystem;
using window_shell::Answer;
using window_shell::IpcRequest;
using window_shell::Reply;

using testing::EventBackend;

// Sends actions through the capture dispatch of an app built on a recording backend and the
// headless platform, then reads the outcome from the returned error, from stderr and from the
// events the backend collected. SetUp opens a library window and subscribes it to "capture-error"
// before a test acts, so a failure has a listener. The app owns the backend and the shell owns the
// platform; the raw pointers here are only for looking in. Captures can finish on another thread,
// so messages are read under the backend's mutex, and next_event() waits for the first one.
struct Dispatch : ::testing::Test {
  EventBackend* backend = nullptr;
  std::unique_ptr<window_shell::App> app;
  window_shell::AppHandle h{nullptr};
  platform::HeadlessPlatform* headless = nullptr;

  void SetUp() override {
    auto b = std::make_unique<EventBackend>();
    // Taken before the move below empties `b`; it stays valid as long as the app keeps the
    // backend.
    backend = b.get();
    app = std::make_unique<window_shell::App>(std::move(b));
    h = app->handle();
    // Registers the features' states, which the state lookups from the next line on depend on.
    app::manage_feature_states(h);
    // The shell holds the platform by its general type; the cast reaches the headless one's
    // script() and count().
    headless = dynamic_cast<platform::HeadlessPlatform*>(h.state<platform::Shell>().platform.get());
    ASSERT_TRUE(h.create_window({.label = "library"}));
    // The reply may come from another thread, so it is handed over through a promise.
    std::promise<Answer> listened;
    app->route(IpcRequest{"shell:event.listen",
                          {{"event", "capture-error"}},
                          "library",
                          "page-1",
                          h.page_key(),
                          Reply("listen", [&](Answer a) { listened.set_value(std::move(a)); })});
    // Waits for the reply. The subscription is therefore in place before the test begins, and
    // `listened` outlives the callback that refers to it.
    ASSERT_EQ(listened.get_future().get().kind, Answer::Kind::json);
  }

  // The next event message, within a generous bound: the capture runs on the pool.
  std::optional<std::string> next_event() {
    std::unique_lock lock(backend->mutex);
    // The wait gives up the mutex, so the backend can add messages meanwhile. A message that is
    // already there ends it at once; after ten seconds without one the answer is empty.
    if (!backend->arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !backend->messages.empty(); }))
      return std::nullopt;
    // Returns a copy of the oldest message and leaves it in place, so a second call gives the same
    // one until the list is cleared.
    return backend->messages.front();
  }
};

TEST_F(Dispatch, WindowActionsShowTheirWindowAndTheOthersAnswerTheirFeaturesSentence) {
  EXPECT_TRUE(dispatch::capture(h, platform::HotkeyAction::OpenSettings));
  ASSERT_TRUE(h.window("settings"));
  EXPECT_TRUE(h.window("settings")->visible);
  EXPECT_TRUE(dispatch::capture(h, platform::HotkeyAction::Dictate));
  EXPECT_TRUE(dispatch::capture(h, platform::HotkeyAction::CommandMode));
  auto refused = dispatch::capture(h, platform::HotkeyAction::CaptureScrolling);
  ASSERT_FALSE(refused);
  // The scrolling capture starts with the region selection, which this platform lacks.
  EXPECT_EQ(refused.error(), "capture_region is not implemented on this platform yet");
  EXPECT_EQ(dispatch::capture(h, platform::HotkeyAction::PickColor).error(),
            "capture_color_picker is not implemented on this platform yet");
}

TEST_F(Dispatch, TheGuardsRefuseInTheirOrderAndLeaveTheCaptureFlagAsTheyFoundIt) {
  // The tests set the guards' flags directly, so no real capture or picker has to be running.
  auto& picker = h.state<color_picker::ColorPickerState>();
  auto& busy = h.state<CaptureState>().busy;
  picker.open.store(true);
  busy.store(true);  // a capture in progress answers before the open picker
  for (auto action :
       {platform::HotkeyAction::CaptureRegion, platform::HotkeyAction::CaptureText, platform::HotkeyAction::PickColor})
    EXPECT_EQ(dispatch::capture(h, action).error(), "A capture is already in progress.");
  // A refused action must not clear the flag, which belongs to the capture already in progress.
  EXPECT_TRUE(busy.load());
  busy.store(false);
  for (auto action : {platform::HotkeyAction::CaptureFull, platform::HotkeyAction::CaptureScrolling,
                      platform::HotkeyAction::PickColor})
    EXPECT_EQ(dispatch::capture(h, action).error(),
              "Finish picking a color or press Escape before starting another capture.");
  // The picker refused these after the busy check had passed. A flag left set here would make
  // every later capture answer that one is in progress.
  EXPECT_FALSE(busy.load());
  EXPECT_TRUE(picker.open.load());                                          // the picker that is open stays open
  EXPECT_TRUE(dispatch::capture(h, platform::HotkeyAction::OpenSettings));  // window actions pass no guard
  // The counts are unsigned, so a sum of zero means that neither call was made.
  EXPECT_EQ(headless->count("capture_region") + headless->count("capture_full"), 0u);
  picker.open.store(false);
}

TEST_F(Dispatch, AFailureIsWrittenEmittedAndShownInTheCaptureDialog) {
  ::testing::internal::CaptureStderr();
  // Stderr is read as soon as this returns, so both the written line and the dialog have to be
  // done by then; the event is waited for separately.
  dispatch::dispatch_after(h, std::chrono::milliseconds(0), platform::HotkeyAction::CaptureScrolling);
  auto err = ::testing::internal::GetCapturedStderr();
  // Compares the whole output, which also fixes the order: first the sentence, then the dialog,
  // and nothing besides.
  EXPECT_EQ(err,
            "capture_region is not implemented on this platform yet\n"
            "Dialog message \"Quorbit capture\" for no window: cancelled\n");
  auto event = next_event();
  ASSERT_TRUE(event);
  // Name and payload are looked for separately, so their order in the message does not matter.
  EXPECT_NE(event->find(R"("event":"capture-error")"), std::string::npos) << *event;
  EXPECT_NE(event->find(R"("payload":"capture_region is not implemented on this platform yet")"), std::string::npos)
      << *event;
}

TEST_F(Dispatch, TheMenuWaitsForItsDelayAndAShortcutBeingRecordedStopsEverything) {
  // Long enough to be measured, so a capture that ignored the menu's delay would fail the time
  // check below.
  headless->script("menu_capture_delay", std::chrono::milliseconds(150));
  // Taken before the dispatch, so the measured time includes the whole delay; a steady clock is
  // not moved by changes to the system time.
  auto started = std::chrono::steady_clock::now();
  dispatch::dispatch_from_menu(h, platform::HotkeyAction::CaptureFull);
  // The event ends the measurement: it can arrive only after the delayed capture has run and
  // failed.
  ASSERT_TRUE(next_event());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  EXPECT_EQ(headless->count("menu_capture_delay"), 1u);

  // While the settings page records a shortcut, nothing at all happens.
  auto dir = fs::temp_directory_path() / ("dispatch-" + std::to_string(::getpid()));
  auto settings = core::settings::SettingsState::open(dir / "settings.json", {});
  ASSERT_TRUE(settings);
  std::shared_ptr<core::settings::SettingsState> state(std::move(*settings));
  state->shortcut_recording.store(true);
  // Registered only now, so the menu capture above ran without this recording flag.
  h.manage(state);
  {
    std::lock_guard lock(backend->mutex);
    // next_event() leaves messages in place, so the failure from the menu capture would otherwise
    // be read again as the next answer.
    backend->messages.clear();
  }
  // Both ways in are tried, the direct one and the menu's, while the flag is set.
  dispatch::dispatch(h, platform::HotkeyAction::CaptureRegion);
  dispatch::dispatch_from_menu(h, platform::HotkeyAction::CaptureRegion);
  state->shortcut_recording.store(false);
  // A different action on purpose: had one of the two region captures run, its failure would name
  // capture_region and could be first in the list, where the check below expects the color
  // picker's.
  dispatch::dispatch(h, platform::HotkeyAction::PickColor);  // the only one that runs
  auto event = next_event();
  ASSERT_TRUE(event);
  EXPECT_NE(event->find("capture_color_picker"), std::string::npos) << *event;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::capture
