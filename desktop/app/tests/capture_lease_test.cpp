// Which capture runs, asked of the states start-up manages: each kind answers from the
// flag its own state keeps, and the work that gives way to a capture stops when asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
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

}  // namespace
}  // namespace quorbit::desktop::app
