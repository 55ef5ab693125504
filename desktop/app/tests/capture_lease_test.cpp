// Which capture runs, asked of the states start-up manages: each kind answers from the
// flag its own state keeps, and the work that gives way to a capture stops when asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/app/lifecycle.h"
#include "desktop/app/tests/launched.h"
#include "desktop/app/tests/temp_folder.h"
#include "desktop/capture/state.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/microphone/microphone.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/recording/recording.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/video/state.h"
#include "desktop/voice_capture/state.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::app {
namespace {

using ports::CaptureKind;
namespace lease = ports::capture_lease;

constexpr CaptureKind every_capture_kind[] = {
    CaptureKind::screenshot,  CaptureKind::color_picker, CaptureKind::scrolling,       CaptureKind::voice_take,
    CaptureKind::editor_take, CaptureKind::video,        CaptureKind::microphone_test, CaptureKind::setup_meter};

struct Leased : testing::TempFolder {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();

  void SetUp() override {
    TempFolder::SetUp();
    setenv("HOME", dir.c_str(), 1);
    for (auto v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    manage_feature_states(h);
  }
  void TearDown() override {
    testing::end_as_at_exit(h);
    TempFolder::TearDown();
  }
};

TEST_F(Leased, EachKindRunsExactlyWhileTheFlagOfItsOwnStateSaysSo) {
  const recording::Key take{"editor-1", "take-1"};
  struct Case {
    CaptureKind kind;
    std::function<void(bool)> set;
  };
  const std::vector<Case> cases = {
      {CaptureKind::screenshot, [&](bool on) { h.state<capture::CaptureState>().busy.store(on); }},
      {CaptureKind::color_picker, [&](bool on) { h.state<color_picker::ColorPickerState>().open.store(on); }},
      {CaptureKind::scrolling, [&](bool on) { h.state<scroll_capture::ScrollCaptureState>().active.store(on); }},
      {CaptureKind::voice_take, [&](bool on) { h.state<voice_capture::VoiceCaptureState>().active.store(on); }},
      {CaptureKind::editor_take,
       [&](bool on) {
         auto& takes = h.state<recording::RecordingState>();
         if (on) {
           EXPECT_TRUE(takes.reserve(take));
         } else {
           takes.cancel(take);
         }
       }},
      {CaptureKind::video,
       [&](bool on) {
         auto& video = h.state<video::VideoState>();
         auto held = video.lock();
         video.session().status.phase = on ? "recording" : "idle";
       }},
  };
  for (const auto& c : cases) {
    c.set(true);
    for (auto kind : every_capture_kind)
      EXPECT_EQ(lease::running(h, kind), kind == c.kind) << int(c.kind) << " set, " << int(kind) << " asked";
    c.set(false);
    EXPECT_FALSE(lease::running(h, c.kind)) << int(c.kind);
  }
}

TEST_F(Leased, TheMicrophoneTestAndTheSetupMeterGiveWayWhenAsked) {
  auto& test = h.state<microphone::MicrophoneTestState>();
  (void)test.begin();
  ASSERT_TRUE(test.status().testing);
  lease::yield<CaptureKind::microphone_test>(h);
  EXPECT_FALSE(test.status().testing);

  // The meter's test slot is stopped: a stop raises its generation.
  auto& video = h.state<video::VideoState>();
  auto meter_generation = [&] {
    auto held = video.lock();
    return video.session().test(video::TestKind::microphone).generation;
  };
  const auto before = meter_generation();
  lease::yield<CaptureKind::setup_meter>(h);
  EXPECT_EQ(meter_generation(), before + 1);
}

// The rule asked with real states: which running capture answers a start (the first the
// rule lists, when two run), and which starts pass a capture the rule does not name.
TEST_F(Leased, AStartIsBlockedByTheFirstRunningCaptureItsRuleNames) {
  auto set = [&](CaptureKind kind, bool on) {
    switch (kind) {
      case CaptureKind::screenshot:
        return h.state<capture::CaptureState>().busy.store(on);
      case CaptureKind::color_picker:
        return h.state<color_picker::ColorPickerState>().open.store(on);
      case CaptureKind::scrolling:
        return h.state<scroll_capture::ScrollCaptureState>().active.store(on);
      case CaptureKind::voice_take:
        return h.state<voice_capture::VoiceCaptureState>().active.store(on);
      case CaptureKind::video: {
        auto& video = h.state<video::VideoState>();
        auto held = video.lock();
        video.session().status.phase = on ? "recording" : "idle";
        return;
      }
      default:
        FAIL() << "not set by this test: " << int(kind);
    }
  };
  using ports::Start;
  using Running = std::vector<CaptureKind>;
  struct Case {
    Running running;
    Start start;
    std::optional<CaptureKind> blocker;
    std::optional<CaptureKind> passing = std::nullopt;
  };
  const std::vector<Case> cases = {
      // Two run: the one listed first answers.
      {{CaptureKind::color_picker, CaptureKind::video}, Start::capture, CaptureKind::video},
      {{CaptureKind::voice_take, CaptureKind::color_picker}, Start::capture, CaptureKind::voice_take},
      {{CaptureKind::video, CaptureKind::voice_take}, Start::editor_take, CaptureKind::voice_take},
      {{CaptureKind::video, CaptureKind::scrolling}, Start::voice_take, CaptureKind::video},
      {{CaptureKind::video, CaptureKind::scrolling}, Start::voice_take, CaptureKind::scrolling, CaptureKind::video},
      {{CaptureKind::video}, Start::voice_take, std::nullopt, CaptureKind::video},
      // Captures the rule does not name beside a start let it run.
      {{CaptureKind::screenshot, CaptureKind::scrolling}, Start::capture, std::nullopt},
      {{CaptureKind::scrolling}, Start::break_card, std::nullopt},
      {{CaptureKind::screenshot}, Start::break_card, CaptureKind::screenshot},
      {{CaptureKind::scrolling, CaptureKind::color_picker}, Start::video, std::nullopt},
      {{CaptureKind::video, CaptureKind::color_picker}, Start::setup_meter, std::nullopt},
      {{CaptureKind::color_picker}, Start::dictation, std::nullopt},
      {{CaptureKind::screenshot}, Start::card_preparation, CaptureKind::screenshot},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    for (auto kind : c.running) set(kind, true);
    EXPECT_EQ(lease::blocker(h, c.start, c.passing), c.blocker) << "case " << i;
    for (auto kind : c.running) set(kind, false);
  }
}

TEST_F(Leased, AStartEndsOnlyTheTestsItsRuleSaysItEnds) {
  using ports::Start;
  auto& test = h.state<microphone::MicrophoneTestState>();
  auto& video = h.state<video::VideoState>();
  auto meter_generation = [&] {
    auto held = video.lock();
    return video.session().test(video::TestKind::microphone).generation;
  };
  struct Case {
    Start start;
    bool ends_test, ends_meter;
  };
  for (const auto& c : {Case{Start::capture, false, true}, Case{Start::voice_take, true, true},
                        Case{Start::editor_take, true, true}, Case{Start::video, true, false},
                        Case{Start::microphone_test, false, true}, Case{Start::setup_meter, true, false},
                        Case{Start::dictation, false, false}, Case{Start::break_card, false, false}}) {
    (void)test.begin();
    const auto meter_before = meter_generation();
    lease::end_for(h, c.start);
    EXPECT_EQ(!test.status().testing, c.ends_test) << int(c.start);
    EXPECT_EQ(meter_generation() != meter_before, c.ends_meter) << int(c.start);
    test.stop_test();
  }
}

}  // namespace
}  // namespace quorbit::desktop::app
