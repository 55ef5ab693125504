// The dictation microphone on the application's side: which input voice takes use (the
// setting DictationMicrophoneID, honoured where the platform conventions allow choosing
// it), keeping that input ready, opening it for a take on the thread
// "quorbit-microphone" with start-up diagnostics, the microphone list of the settings,
// and the microphone test of the settings and onboarding pages.
//
// Commands (registered in desktop/app/commands.cpp):
//   | command                          | arguments        | answer                 |
//   |----------------------------------|------------------|------------------------|
//   | test_dictation_microphone (async) | enabled          | the test status        |
//   | dictation_microphone_test_status | —                | the test status        |
//   | list_microphones (async)         | —                | [{"id","name"}, …]     |
// Test status: {"testing": bool, "level": 0..1, "error": text|null,
// "remainingSeconds": seconds left of the 30 while testing, else 0}.
//
// A test lasts at most 30 s, is ended by a status poll from a hidden window or by 3 s
// without a poll, and ends with "No sound is coming from this microphone. Check that
// it’s connected, or choose another." when its input has delivered nothing 2 whole
// seconds after it opened. The level is (dB + 60) / 60, clamped to 0..1, read every
// 50 ms by the level ticker.
//
// Threading: MicrophoneTestState is one mutex, never held across the permission
// request, the recorder's start or any wait; every late step checks its test's token.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/types.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::microphone {

namespace json = core::json;
using Instant = std::chrono::steady_clock::time_point;

struct TestStatus {
  bool testing = false;
  double level = 0;
  std::optional<std::string> error;
  double remaining_seconds = 0;
};
void to_json(json::Value& out, const TestStatus& status);

// The managed test state.
class MicrophoneTestState : public ports::YieldingCapture<ports::CaptureKind::microphone_test> {
 public:
  using provides = window_shell::Offers<ports::YieldingCapture<ports::CaptureKind::microphone_test>>;

  using Clock = std::function<Instant()>;
  explicit MicrophoneTestState(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Begins a new test now (stopping a running one); its token.
  std::uint64_t begin();
  // Stops a running test; its error stays.
  void stop_test();
  void yield() override { stop_test(); }  // a capture takes the microphone
  // Ends the test of this token with the message, when it still runs.
  void fail(std::uint64_t token, const std::string& message);
  // Whether the test of this token still runs.
  bool running(std::uint64_t token);
  // Attaches the recording to the test of this token when it still runs and has none;
  // false when it was not attached (the caller stops it).
  bool attach(std::uint64_t token, std::shared_ptr<platform::AudioRecording> recording);
  // One tick of the level ticker; false when the ticker ends.
  bool tick(std::uint64_t token);
  // A status poll from the calling window (visible or not).
  TestStatus poll(bool visible);
  TestStatus status();

  Instant now() const { return clock_(); }

 private:
  void stop_locked();
  TestStatus status_locked(Instant now) const;

  Clock clock_;
  mutable std::mutex mutex_;  // guards everything below
  std::optional<std::string> error_;
  std::shared_ptr<platform::AudioRecording> recording_;
  std::optional<Instant> attached_at_;
  std::uint64_t token_ = 0;
  Instant started_{};
  std::optional<Instant> last_poll_;  // present exactly while a test runs
  std::uint64_t generation_ = 0;
  double level_ = 0;
};

// What an opening delivers.
struct Opened {
  std::shared_ptr<platform::AudioRecording> recording;
  std::string diagnostics;
};

// The opening of the microphone for a voice take, filled by the thread
// "quorbit-microphone"; the future holds nothing when the recorder could not start.
using Opening = std::future<std::optional<Opened>>;
Opening begin_opening(const window_shell::AppHandle& app, Instant pressed);

// The preferred input: the setting, where the conventions allow choosing it.
std::optional<std::string> preferred(const window_shell::AppHandle& app);
void keep_ready(const window_shell::AppHandle& app);
// Why the microphone cannot be tested now, if it cannot.
std::optional<std::string> microphone_busy(const window_shell::AppHandle& app);
TestStatus status(const window_shell::AppHandle& app);
void stop_test(const window_shell::AppHandle& app);

// (dB + 60) / 60 clamped to 0..1; 0 for a value that is not finite.
double level_from_decibels(double decibels);

// Commands.
std::expected<TestStatus, std::string> test_dictation_microphone(const window_shell::AppHandle& app,
                                                                 const std::string& window, bool enabled);
std::expected<TestStatus, std::string> dictation_microphone_test_status(const window_shell::AppHandle& app,
                                                                        const std::string& window);
std::expected<std::vector<platform::MicrophoneDevice>, std::string> list_microphones(
    const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::microphone
