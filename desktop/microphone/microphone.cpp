// The dictation microphone and its test. See microphone.h.
#include "desktop/microphone/microphone.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::microphone {

namespace {

using namespace std::chrono_literals;

// The ticker in tick and the check in poll write the same 30 s limit as plain numbers, while this
// constant only feeds the remaining time shown, so the three have to change together.
constexpr auto kLongestTest = 30s;
constexpr auto kPollGap = 3s;
constexpr auto kTick = 50ms;
constexpr auto kFirstAudioWait = 100ms;

// Drops the fraction: 2.9 s gives 2. A test of `>= 3` therefore holds from exactly 3 s, and `> 1`
// holds only from 2 s.
std::int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Milliseconds with one decimal for the diagnostics text; 123.456 ms becomes "123.5".
std::string one_decimal(std::chrono::steady_clock::duration d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::chrono::duration<double, std::milli>(d).count());
  return buffer;
}

bool test_window(const std::string& window) { return window == "onboarding" || window == "settings"; }

constexpr const char* kOpenSettings = "Open Settings to test the microphone.";

bool choosing_allowed() { return platform::conventions::current().capabilities.dictation_microphone; }

bool window_visible(const window_shell::AppHandle& app, const std::string& window) {
  return app.state<platform::Shell>().windows->window_is_visible(app, window);
}

}  // namespace

void to_json(json::Value& out, const TestStatus& status) {
  out = json::Value::object();
  out["testing"] = status.testing;
  out["level"] = status.level;
  out["error"] = status.error ? json::Value(*status.error) : json::Value(nullptr);
  out["remainingSeconds"] = status.remaining_seconds;
}

// Maps -60 dB and below to 0, -30 dB to 0.5 and 0 dB and above to 1. Readings that are not finite
// count as silence, since clamp would let a NaN through to the level.
double level_from_decibels(double decibels) {
  if (!std::isfinite(decibels)) return 0;
  return std::clamp((decibels + 60) / 60, 0.0, 1.0);
}

// ---- the test state -------------------------------------------------------------------

std::uint64_t MicrophoneTestState::begin() {
  std::shared_ptr<platform::AudioRecording> old;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    if (last_poll_) {
      // Taken out before stop_locked, which leaves recording_ alone, so that the recorder can be
      // stopped once the mutex is released and status calls don't wait for it.
      old = std::move(recording_);
      stop_locked();
    }
    error_.reset();
    recording_.reset();
    attached_at_.reset();
    token_ = generation_;
    started_ = clock_();
    last_poll_ = started_;
    token = token_;
  }
  if (old) old->stop();
  return token;
}

// Needs mutex_ held. It ends the test's bookkeeping only: the caller must already have moved
// recording_ out and must stop it after unlocking. error_ is kept, so a caller that ends the test
// with a message sets it separately.
void MicrophoneTestState::stop_locked() {
  ++generation_;
  last_poll_.reset();
  attached_at_.reset();
  level_ = 0;
}

void MicrophoneTestState::stop_test() {
  std::shared_ptr<platform::AudioRecording> recording;
  {
    std::lock_guard lock(mutex_);
    // With no test running, nothing changes, so the message of a test that failed earlier stays
    // readable until the next begin clears it.
    if (!last_poll_) return;
    recording = std::move(recording_);
    stop_locked();
  }
  if (recording) recording->stop();
}

void MicrophoneTestState::fail(std::uint64_t token, const std::string& message) {
  std::shared_ptr<platform::AudioRecording> recording;
  {
    std::lock_guard lock(mutex_);
    // A failure that arrives late, after its test was stopped or replaced, must not end the newer
    // test or leave its message there.
    if (!last_poll_ || token_ != token) return;
    recording = std::move(recording_);
    stop_locked();
    error_ = message;
  }
  if (recording) recording->stop();
}

bool MicrophoneTestState::running(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  return last_poll_ && token_ == token;
}

// Hands the opened recorder to the test it was opened for. On false the state has not kept it, and
// the caller must stop it itself.
bool MicrophoneTestState::attach(std::uint64_t token, std::shared_ptr<platform::AudioRecording> recording) {
  std::lock_guard lock(mutex_);
  if (!last_poll_ || token_ != token || recording_) return false;
  recording_ = std::move(recording);
  attached_at_ = clock_();
  return true;
}

// One step of the ticker thread: ends the test or refreshes the level. False tells the thread to
// finish, either because the token is out of date or because this step ended the test.
bool MicrophoneTestState::tick(std::uint64_t token) {
  std::shared_ptr<platform::AudioRecording> ended;
  bool go_on = true;
  {
    std::lock_guard lock(mutex_);
    if (!last_poll_ || token_ != token) return false;
    auto now = clock_();
    // Ends after 30 s in total, or after 3 s without a poll, so a window that stops asking doesn't
    // leave the microphone open.
    if (whole_seconds(now - started_) >= 30 || whole_seconds(now - *last_poll_) >= 3) {
      ended = std::move(recording_);
      stop_locked();
      go_on = false;
    } else if (recording_) {
      // A recorder that opened but has delivered nothing gets 2 s before the test fails: at 1.9 s
      // the whole seconds are still 1. Time is counted from attach, so a slow permission answer or
      // device opening doesn't use it up.
      if (recording_->elapsed() <= 0 && attached_at_ && whole_seconds(now - *attached_at_) > 1) {
        ended = std::move(recording_);
        stop_locked();
        error_ = "No sound is coming from this microphone. Check that it’s connected, or choose another.";
        go_on = false;
      } else {
        auto reading = recording_->level();
        double decibels = reading ? *reading : recording_->average_power();
        level_ = level_from_decibels(decibels);
      }
    }
  }
  if (ended) ended->stop();
  return go_on;
}

// Reading the status this way also keeps the test alive, because it renews last_poll_. A hidden
// window, the 30 s limit or a gap of 3 s since the previous poll ends the test instead, and the
// status returned already shows it stopped.
TestStatus MicrophoneTestState::poll(bool visible) {
  std::shared_ptr<platform::AudioRecording> ended;
  TestStatus out;
  {
    std::lock_guard lock(mutex_);
    auto now = clock_();
    if (last_poll_) {
      if (!visible || whole_seconds(now - started_) > 29 || now - *last_poll_ >= kPollGap) {
        ended = std::move(recording_);
        stop_locked();
      } else {
        last_poll_ = now;
      }
    }
    out = status_locked(now);
  }
  if (ended) ended->stop();
  return out;
}

// Unlike poll, this neither renews last_poll_ nor ends an expired test.
TestStatus MicrophoneTestState::status() {
  std::lock_guard lock(mutex_);
  return status_locked(clock_());
}

TestStatus MicrophoneTestState::status_locked(Instant now) const {
  TestStatus out;
  out.testing = last_poll_.has_value();
  out.error = error_;
  if (out.testing) {
    out.level = level_;
    auto left = std::chrono::duration<double>(kLongestTest) - std::chrono::duration<double>(now - started_);
    // 12.5 s into a test this gives 17.5. The floor at 0 covers a status read after the limit but
    // before a tick or poll has ended the test.
    out.remaining_seconds = std::max(left.count(), 0.0);
  }
  return out;
}

// ---- operations -----------------------------------------------------------------------

std::optional<std::string> preferred(const window_shell::AppHandle& app) {
  if (!choosing_allowed()) return std::nullopt;
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::nullopt;
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::nullopt;
  return snapshot->dictation_microphone_id;
}

void keep_ready(const window_shell::AppHandle& app) {
  app.state<platform::Shell>().audio->prepare_audio_recording(preferred(app));
}

// Empty means the test may start; otherwise the result is the message for the user.
std::optional<std::string> microphone_busy(const window_shell::AppHandle& app) {
  auto blocker = ports::capture_lease::blocker(app, ports::Start::microphone_test);
  if (!blocker) return std::nullopt;
  if (*blocker == ports::CaptureKind::video) return "Finish the video recording before testing the microphone.";
  return "Finish the current voice recording before testing the microphone.";
}

TestStatus status(const window_shell::AppHandle& app) { return app.state<MicrophoneTestState>().status(); }

void stop_test(const window_shell::AppHandle& app) {
  if (auto test = app.try_state<MicrophoneTestState>()) test->stop_test();
}

// Opens the recorder on its own thread and returns at once. The future holds no value when the
// recorder fails. Otherwise it becomes ready when the first audio arrives or after about 100 ms
// without any, and the recording is handed over in both cases.
Opening begin_opening(const window_shell::AppHandle& app, Instant pressed) {
  std::promise<std::optional<Opened>> promise;
  auto opening = promise.get_future();
  auto audio = app.state<platform::Shell>().audio;
  auto device = preferred(app);
  auto body = [audio, device, pressed, clock = window_shell::app_clock(app), promise = std::move(promise)]() mutable {
    pthread_setname_np(pthread_self(), "quorbit-microphone");
    auto asked = std::chrono::steady_clock::now() - pressed;
    auto recording = audio->start_audio_recording(device);
    if (!recording) {
      promise.set_value(std::nullopt);
      return;
    }
    auto open = std::chrono::steady_clock::now() - pressed;
    // The first audio is waited for on the application's clock.
    const auto first_audio_by = clock->steady() + kFirstAudioWait;
    while ((*recording)->elapsed() <= 0 && clock->steady() < first_audio_by) clock->sleep_for(500us);
    std::string diagnostics =
        "Microphone asked for " + one_decimal(asked) + " ms after the shortcut, open at " + one_decimal(open) + " ms, ";
    if ((*recording)->elapsed() > 0)
      diagnostics += "audio by " + one_decimal(std::chrono::steady_clock::now() - pressed) + " ms";
    else
      diagnostics += "no audio within 100 ms";
    promise.set_value(Opened{std::move(*recording), std::move(diagnostics)});
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    // No thread: the opening ends without a recording, as when the recorder fails.
    std::promise<std::optional<Opened>> none;
    // The first promise was moved into the thread's body, so a fresh one, already answered,
    // carries the result.
    none.set_value(std::nullopt);
    return none.get_future();
  }
  return opening;
}

// ---- commands -------------------------------------------------------------------------

std::expected<TestStatus, std::string> test_dictation_microphone(const window_shell::AppHandle& app,
                                                                 const std::string& window, bool enabled) {
  if (!test_window(window)) return std::unexpected(std::string(kOpenSettings));
  auto& test = app.state<MicrophoneTestState>();
  // Stopping comes before the platform, visibility and busy checks, so a test can be ended even
  // when a new one would be refused.
  if (!enabled) {
    test.stop_test();
    return test.status();
  }
  if (!choosing_allowed())
    return std::unexpected(std::string("Choosing a dictation microphone is not available on this platform yet."));
  if (!window_visible(app, window)) return std::unexpected(std::string(kOpenSettings));
  if (auto busy = microphone_busy(app)) return std::unexpected(*busy);
  ports::capture_lease::end_for(app, ports::Start::microphone_test);
  // The test begins before permission is asked, so a stop during the wait changes the generation
  // and is noticed by the token checks below.
  auto token = test.begin();
  auto fail = [&](std::string message) -> std::expected<TestStatus, std::string> {
    test.fail(token, message);
    return std::unexpected(std::move(message));
  };

  auto audio = app.state<platform::Shell>().audio;
  bool allowed = false;
  switch (audio->microphone_permission()) {
    case platform::MicrophonePermission::granted:
      allowed = true;
      break;
    case platform::MicrophonePermission::undetermined: {
      auto answer = std::make_shared<std::promise<bool>>();
      auto answered = answer->get_future();
      audio->request_microphone_permission([answer](bool granted) { answer->set_value(granted); });
      // Waits for the user's answer with no time limit; the callback shares ownership of the
      // promise.
      allowed = answered.get();
      break;
    }
    default:
      break;
  }
  if (!allowed) return fail(platform::conventions::current().microphone_access + " to test the microphone.");
  // Checked again because another recording may have started while the permission question was
  // open.
  if (auto busy = microphone_busy(app)) return fail(*busy);
  if (!test.running(token)) return test.status();

  auto started =
      core::blocking_pool().submit([audio, device = preferred(app)] { return audio->start_audio_recording(device); });
  platform::Result<std::shared_ptr<platform::AudioRecording>> recording =
      std::unexpected(platform::PlatformError::native("The microphone could not start."));
  try {
    recording = started.get();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!recording) return fail(recording.error().display());
  auto handle = *recording;
  // The test may have ended while the device was opening. The state refused the recorder then, so
  // it is stopped here.
  if (!test.attach(token, handle)) {
    handle->stop();
    return test.status();
  }
  // Held weakly so the ticker doesn't keep the state alive; once the state is gone, the thread
  // finishes at its next tick.
  std::weak_ptr<MicrophoneTestState> state = app.try_state<MicrophoneTestState>();
  try {
    std::thread([state, token, clock = window_shell::app_clock(app)] {
      for (;;) {
        clock->sleep_for(kTick);
        auto running = state.lock();
        if (!running || !running->tick(token)) return;
      }
    }).detach();
  } catch (const std::system_error&) {
    // The recorder is attached by now, so fail also stops it.
    return fail("The microphone level could not be read.");
  }
  return test.status();
}

std::expected<TestStatus, std::string> dictation_microphone_test_status(const window_shell::AppHandle& app,
                                                                        const std::string& window) {
  if (!test_window(window)) return std::unexpected(std::string(kOpenSettings));
  bool visible = window_visible(app, window);
  return app.state<MicrophoneTestState>().poll(visible);
}

std::expected<std::vector<platform::MicrophoneDevice>, std::string> list_microphones(
    const window_shell::AppHandle& app) {
  // An empty list, not an error, where the platform offers no choice.
  if (!choosing_allowed()) return std::vector<platform::MicrophoneDevice>{};
  auto audio = app.state<platform::Shell>().audio;
  try {
    auto devices = core::blocking_pool().submit([audio] { return audio->microphones(); }).get();
    if (!devices) return std::unexpected(devices.error().display());
    return std::move(*devices);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorbit::desktop::microphone
