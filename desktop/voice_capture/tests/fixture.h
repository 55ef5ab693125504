// The voice take's headless rig: the headless shell and a scripted platform with one
// 800 × 600 display and a quiet microphone, the settings, the video, scrolling, preview,
// capture and activity states, the library service over a temporary folder, and the
// main loop on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core/activity/state.h"
#include "core/events/events.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/preview/preview.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/video/state.h"
#include "desktop/voice_capture/state.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::voice_capture::testing {

using namespace std::chrono_literals;

// A microphone that records nothing but a steady level.
struct QuietMicrophone : platform::AudioRecording {
  double seconds = 0;
  double elapsed() override { return seconds; }
  std::string startup_diagnostics() override { return "test microphone"; }
  double average_power() override { return -70; }
  std::optional<double> level() override { return -70; }
  void stop() override {}
  platform::Result<std::string> wav() override { return std::string(); }
};

struct TakeTest : library_service::testing::ServiceTest {
  std::shared_ptr<platform::HeadlessPlatform> platform = std::make_shared<platform::HeadlessPlatform>();
  std::shared_ptr<VoiceCaptureState> voice;
  std::shared_ptr<QuietMicrophone> microphone = std::make_shared<QuietMicrophone>();
  core::RecordingEventSink events;
  std::shared_ptr<core::activity::ActivityState> activity;
  std::shared_ptr<preview::PreviewState> previews = std::make_shared<preview::PreviewState>();
  std::jthread loop;

  void SetUp() override {
    ServiceTest::SetUp();
    std::ofstream(data / "settings.json") << "{}";
    app.manage(std::shared_ptr<core::settings::SettingsState>(
        core::settings::SettingsState::open(data / "settings.json").value()));
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(std::make_shared<video::VideoState>());
    app.manage(std::make_shared<scroll_capture::ScrollCaptureState>());
    app.manage(previews);
    app.manage(std::make_shared<capture::CaptureState>());
    auto log = core::activity::ActivityState::open(data / "activity.json", std::nullopt,
                                                   {events, core::system_clock(), nullptr, {}});
    activity = std::shared_ptr<core::activity::ActivityState>(std::move(*log));
    app.manage(activity);
    voice = std::make_shared<VoiceCaptureState>(take_clock());
    voice->hud_ready = true;
    app.manage(voice);
    app.manage(std::shared_ptr<dictation::VoiceTake>(voice));
    // The main loop, where cards and windows are made.
    loop = std::jthread([this] { (void)app.loop().run(); });
    platform->script<platform::Result<platform::VoiceDisplay>>(
        "voice_display", platform::VoiceDisplay{7, core::geometry::Rect{0, 0, 800, 600}, 800, 600});
    platform->script<platform::MicrophonePermission>("microphone_permission", platform::MicrophonePermission::granted);
    platform->script<platform::Result<std::shared_ptr<platform::AudioRecording>>>(
        "start_audio_recording", std::shared_ptr<platform::AudioRecording>(microphone));
  }
  virtual core::Clock& take_clock() { return core::system_clock(); }
  void TearDown() override {
    voice->stop();
    app.loop().quit(0);
    loop = {};
    ServiceTest::TearDown();
  }
  // What the headless dialogs wrote while `step` ran.
  std::string dialogs_during(const std::function<void()>& step) {
    ::testing::internal::CaptureStderr();
    step();
    return ::testing::internal::GetCapturedStderr();
  }
  void wait_idle() {
    ASSERT_TRUE(test_wait([&] { return !voice->is_active(); }));
  }
  static bool test_wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // A released take whose result is still on the HUD, as a notice.
  void leave_a_notice() {
    ASSERT_TRUE(begin_now(app, false, false));
    ASSERT_TRUE(test_wait([&] {
      std::lock_guard lock(voice->take_mutex);
      return voice->take && voice->take->recorder;
    }));
    {
      std::lock_guard lock(voice->take_mutex);
      voice->take->started -= 1500ms;  // held long enough for its microphone sentence
      voice->take->recorder.reset();   // as if the microphone had not opened
    }
    finish_hold(app);
    ASSERT_TRUE(test_wait([&] {
      std::lock_guard lock(voice->pending_mutex);
      return voice->pending && voice->pending->stage;
    }));
  }
};

}  // namespace quorbit::desktop::voice_capture::testing
