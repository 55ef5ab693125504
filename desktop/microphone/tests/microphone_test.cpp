// The microphone test and its commands on the headless platform: who may call them, the
// heartbeat of the status polls, the 30 s limit, a silent input and the level scale.
#include "desktop/microphone/microphone.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/speech/wav.h"
#include "desktop/platform/null/wav_microphone.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::microphone {
namespace {

using namespace std::chrono_literals;
namespace ws = window_shell;

// Drives the microphone commands through a headless application whose platform answers are
// scripted by name, and moves time by hand, so second-long limits are reached without waiting. The
// fixture hands the same state object to the application and to the test body, which lets a test
// act through a command and then look at the state or tick it directly. ManualTime keeps its
// milliseconds behind a shared pointer, so the clock given to the state and the copy in the
// fixture move together. Permission, visibility and recording must be scripted before a test is
// started.
struct ManualTime {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1'000'000);
  MicrophoneTestState::Clock clock() const {
    // Captures the pointer and not this, so the returned clock stays valid without the ManualTime
    // it came from. After advance(2900ms) from the initial 1,000,000 it reads 1,002,900 ms.
    return [ms = ms] { return Instant(std::chrono::milliseconds(ms->load())); };
  }
  // Const because it changes the shared counter and not the pointer; the counter is atomic, so a
  // clock read on another thread can overlap an advance.
  void advance(std::chrono::milliseconds by) const { *ms += by.count(); }
};

// An input that opens but never delivers a sample.
struct SilentRecording final : platform::AudioRecording {
  double elapsed() override { return 0; }
  std::string startup_diagnostics() override { return "silent"; }
  // On the meter's scale this is (-160 + 60) / 60 = -1.67, which clamps to 0.
  double average_power() override { return -160; }
  std::optional<double> level() override { return std::nullopt; }
  // Leaves a mark the test can read, since stopping may happen on a pool thread.
  void stop() override { stopped = true; }
  platform::Result<std::string> wav() override { return core::speech::write_wav({}); }
  std::atomic<bool> stopped{false};
};

// Member order matters here: app is taken from shell, and state is built with a clock from time,
// so each must be declared after what it uses.
struct MicrophoneTest : ::testing::Test {
  ws::App shell{std::make_unique<ws::HeadlessBackend>(ws::HeadlessBackend::Options{})};
  ws::AppHandle app = shell.handle();
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  ManualTime time;
  std::shared_ptr<MicrophoneTestState> state = std::make_shared<MicrophoneTestState>(time.clock());

  void SetUp() override {
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(state);
    platform->script("microphone_permission", platform::MicrophonePermission::granted);
    platform->script("window_is_visible", true);
    // The default input carries non-zero samples, so tests about who may call or how long a test
    // lasts do not depend on a silent one. Tests that need another input call input() again before
    // starting.
    std::vector<std::int16_t> loud(48'000, 8000);
    auto recording = platform::WavFileRecording::start(core::speech::write_wav(loud), "test");
    ASSERT_TRUE(recording);
    input(std::move(*recording));
  }
  void input(std::shared_ptr<platform::AudioRecording> recording) {
    // The explicit Result type wraps the pointer as the success value of start_audio_recording;
    // the refusal test scripts the same name with an error instead.
    platform->script("start_audio_recording", platform::Result<std::shared_ptr<platform::AudioRecording>>(recording));
  }
};

TEST_F(MicrophoneTest, OnlyTheSettingsAndOnboardingWindowsMayTest) {
  auto started = test_dictation_microphone(app, "settings", true);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->testing);
  // Exactly 30 can be compared because the manual clock has not moved since the start.
  EXPECT_EQ(started->remaining_seconds, 30);
  for (const char* window : {"editor", "library", "voice-overlay-1"}) {
    EXPECT_EQ(test_dictation_microphone(app, window, true).error(), "Open Settings to test the microphone.");
    // Stopping is refused as well as starting, so a foreign window cannot end a test that the
    // settings page is running.
    EXPECT_EQ(test_dictation_microphone(app, window, false).error(), "Open Settings to test the microphone.");
    EXPECT_EQ(dictation_microphone_test_status(app, window).error(), "Open Settings to test the microphone.");
  }
  EXPECT_TRUE(state->status().testing) << "the running test is left alone";
  // The two permitted windows share one test: onboarding stops what settings began.
  auto stopped = test_dictation_microphone(app, "onboarding", false);
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(stopped->testing);
  EXPECT_EQ(stopped->remaining_seconds, 0);
}

TEST_F(MicrophoneTest, PollsKeepTheTestAliveUntilThirtySeconds) {
  ASSERT_TRUE(test_dictation_microphone(app, "settings", true));
  for (int i = 0; i < 10; ++i) {
    // Each step stays 100 ms under the 3 s heartbeat. Ten steps make 29 s, so the last poll sees
    // 30 - 2.9 * 10 = 1 second left and the next 1000 ms reaches the limit exactly.
    time.advance(2900ms);
    auto polled = dictation_microphone_test_status(app, "settings");
    ASSERT_TRUE(polled);
    ASSERT_TRUE(polled->testing) << "poll " << i;
    EXPECT_NEAR(polled->remaining_seconds, 30 - 2.9 * (i + 1), 1e-9);
  }
  time.advance(1000ms);  // 30 s since the start
  EXPECT_FALSE(dictation_microphone_test_status(app, "settings")->testing);

  ASSERT_TRUE(test_dictation_microphone(app, "settings", true));
  // Exactly 3 s, with no poll since the start: the limit itself already counts as too long.
  time.advance(3000ms);
  EXPECT_FALSE(dictation_microphone_test_status(app, "settings")->testing) << "3 s without a poll ends it";

  ASSERT_TRUE(test_dictation_microphone(app, "settings", true));
  platform->script("window_is_visible", false);
  EXPECT_FALSE(dictation_microphone_test_status(app, "settings")->testing) << "a hidden window ends it";
  // The label is a permitted one, so this refusal comes from the window being hidden.
  EXPECT_EQ(test_dictation_microphone(app, "settings", true).error(), "Open Settings to test the microphone.");
}

TEST_F(MicrophoneTest, ASilentInputEndsWithItsSentenceAfterTwoSeconds) {
  auto silent = std::make_shared<SilentRecording>();
  input(silent);
  ASSERT_TRUE(test_dictation_microphone(app, "settings", true));
  auto token = 0;  // the first test of the state
  // 1.9 s is still inside the two seconds of grace; the further 100 ms lands exactly on 2 s, where
  // the tick reports that the ticker ends.
  time.advance(1900ms);
  EXPECT_TRUE(state->tick(token));
  time.advance(100ms);
  EXPECT_FALSE(state->tick(token));
  auto status = state->status();
  EXPECT_FALSE(status.testing);
  EXPECT_EQ(status.error, "No sound is coming from this microphone. Check that it’s connected, or choose another.");
  EXPECT_TRUE(silent->stopped);
  EXPECT_EQ(dictation_microphone_test_status(app, "settings")->error, status.error) << "the error stays";
  // A fresh recording, because the first one has been stopped by now.
  input(std::make_shared<SilentRecording>());
  EXPECT_EQ(test_dictation_microphone(app, "settings", true)->error, std::nullopt) << "until a new test begins";
}

TEST_F(MicrophoneTest, RefusalsAndTheList) {
  platform->script("microphone_permission", platform::MicrophonePermission::denied);
  auto refused = test_dictation_microphone(app, "settings", true);
  ASSERT_FALSE(refused);
  // Compares just the end of the sentence and leaves its beginning open. The same text must also
  // be kept in the state, so that later polls can show it.
  EXPECT_TRUE(refused.error().ends_with(" to test the microphone.")) << refused.error();
  EXPECT_EQ(state->status().error, refused.error());

  platform->script("microphone_permission", platform::MicrophonePermission::granted);
  platform->script("start_audio_recording", platform::Result<std::shared_ptr<platform::AudioRecording>>(std::unexpected(
                                                platform::PlatformError::capture("there is no input to record from"))));
  // The prefix comes from the error's display(), which microphone_test_start passes on as its
  // sentence.
  EXPECT_EQ(test_dictation_microphone(app, "settings", true).error(),
            "capture failed: there is no input to record from");
  EXPECT_FALSE(state->status().testing);

  std::vector<platform::MicrophoneDevice> devices{{"desk_mic", "Desk microphone"}};
  platform->script("microphones", platform::Result<std::vector<platform::MicrophoneDevice>>(devices));
  EXPECT_EQ(list_microphones(app), devices);
}

TEST(Level, DecibelsToTheMeter) {
  struct Case {
    double decibels, level;
  };
  // -30 gives (-30 + 60) / 60 = 0.5, while -100 gives -0.67 and 6 gives 1.1, which clamp to 0 and
  // 1. NaN needs its own case because comparisons with it are false, so a plain clamp would let it
  // through.
  for (auto c :
       {Case{-60, 0}, Case{-100, 0}, Case{0, 1}, Case{6, 1}, Case{-30, 0.5}, Case{std::nan(""), 0}, Case{-INFINITY, 0}})
    EXPECT_DOUBLE_EQ(level_from_decibels(c.decibels), c.level) << c.decibels;
}

}  // namespace
}  // namespace quorbit::desktop::microphone
