// The global voice take: one hold of the voice shortcut from the press to the moment its
// result is handed on. VoiceCaptureState holds the take being held, the released take
// whose result is still on the HUD (the pending result), the refusal of the last press
// (shown at its release) and the HUD's publisher.
//
//   Idle ──press──▶ Held ──release──▶ Released ──commit──▶ Idle
//                    │                   │ a new press raises its interrupt: the new
//                    │                   ▼ take is Held, the old task ends silently
//                    └─cancel, microphone failure, 120 s limit──▶ Idle
//
// A press while Held, or while Released without a pending result (a recording take, or
// a failure before the pending result existed), is refused with busy_sentence. Every
// callback that outlives its take carries the take id (or the pending result's
// interrupt) and acts only while that still owns the take.
//
// Locks, each held only for its state change: `publisher` (try-lock only), then `take`,
// then `pending`; never the other way round. `active` is claimed with a compare-and-swap
// so that two presses cannot both start a take.
//
// Threading: hold, cancel_hold, select_rectangle and rectangle_pointer run on the main
// thread (the routing and the area-selection input); the take monitor on a thread of its
// own; the release's work on the blocking pool. Everything else is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "core/voice_commands/confidence.h"
#include "core/voice_gesture/gesture.h"
#include "core/voice_gesture/publisher.h"
#include "desktop/dictation/session.h"
#include "desktop/dictation/voice_take.h"
#include "desktop/ducking/ducking.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/types.h"
#include "desktop/platform/voice_routing.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/voice_takes.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::voice_capture {

namespace vg = core::voice_gesture;

inline constexpr std::string_view busy_sentence = ports::voice_busy_sentence;
inline constexpr std::string_view recording_starting_sentence =
    "Wait for the video recording to start or finish saving, then hold the voice shortcut again.";
inline constexpr std::string_view scrolling_sentence = "Finish the scrolling capture before starting voice capture.";
inline constexpr std::string_view recording_changed_sentence =
    "The video recording changed. Hold the voice shortcut again.";
inline constexpr std::string_view editor_recording_sentence =
    "Finish the editor voice recording before starting a screen capture.";
inline constexpr std::string_view microphone_late_sentence =
    "The microphone didn’t start in time. Try again, or test it in Settings → Voice.";
inline constexpr std::string_view microphone_silent_sentence =
    "No sound came from the microphone. Test it in Settings → Voice.";
inline constexpr std::string_view selection_not_released_sentence = "The selection input could not be released.";
inline constexpr std::string_view thinking_stage = "Thinking…";

// Raised when a newer take replaces the one whose result it guards; never cleared.
// Copies share the flag; two interrupts are equal when they are the same flag.
class Interrupt {
 public:
  Interrupt() : flag_(std::make_shared<core::CancelFlag>()) {}
  void raise() const { flag_->cancel(); }
  bool raised() const { return flag_->is_cancelled(); }
  // Waits up to d; true as soon as the interrupt is raised.
  bool wait_for(std::chrono::nanoseconds d) const { return flag_->wait_for(d); }
  const core::CancelFlag& flag() const { return *flag_; }
  friend bool operator==(const Interrupt& a, const Interrupt& b) { return a.flag_ == b.flag_; }

 private:
  std::shared_ptr<core::CancelFlag> flag_;
};

struct Stage {
  enum class Kind { thinking, notice };
  Kind kind = Kind::thinking;
  std::string text;
};

// The released take shown on the HUD; at most one.
struct Pending {
  vg::GestureFrame frame;  // frozen at the release; its take id is the result id
  std::optional<Stage> stage;
  Interrupt interrupt;
  platform::VoiceDisplay display;
};

// The take being held; at most one.
struct Take {
  std::optional<std::uint64_t> recording;  // the video recording's voice id: a recording take
  vg::Gesture gesture;
  std::string take_id;                                // "voice-overlay-" and a version-4 UUID
  std::vector<double> power_levels;                   // one per ≥ 50 ms, plus one at the release
  std::vector<double> meter_levels;                   // sampled with power_levels; the HUD shows the last 16
  std::optional<std::string> microphone_diagnostics;  // two lines: opening time, recorder start-up
  core::SteadyTime started;
  core::SteadyTime last_level_sample;
  std::optional<core::SteadyTime> grace_until;  // the 150 ms of an extended chord
  // A dictation take's session, begun when the take became one: its mode (dictate or
  // Command Mode) is the frame's mode, its number tells refusals of this take apart.
  std::shared_ptr<dictation::Session> dictation;
  platform::VoiceDisplay display;                      // the display under the pointer at the press
  vg::Pointer pointer;                                 // last pointer, relative to the display's origin
  std::shared_ptr<platform::AudioRecording> recorder;  // once the microphone opened
  std::unique_ptr<ducking::Duck> duck;                 // other audio lowered; dropping it ramps it back
  bool hearing = false;  // the recorder has had audio (QUORBIT_TRACE_LIFECYCLE says so once)
};

// What a released command take holds.
struct ReleasedCapture {
  std::optional<std::string> speech;  // the trimmed WAV; none: a completed selection only
};

// Also the voice take's side of dictation (managed as dictation::VoiceTake at start-up):
// the refusals its session finds, and its transcription requests; and the take other
// features start and route (ports::VoiceTakes, each operation the free function below).
class VoiceCaptureState : public platform::VoiceAreaInput,
                          public dictation::VoiceTake,
                          public ports::RunningCapture<ports::CaptureKind::voice_take>,
                          public ports::VoiceTakes {
 public:
  using provides = window_shell::Offers<ports::RunningCapture<ports::CaptureKind::voice_take>, ports::VoiceTakes>;

  // `clock` paces the take monitor, the 2.8 s notices and the limits; tests pass a manual one.
  explicit VoiceCaptureState(core::Clock& clock = core::system_clock()) : clock_(clock) {}
  ~VoiceCaptureState() override;

  // Application exit: the held take is dropped (its recorder stopped), active cleared.
  void stop();
  bool is_active() const { return active.load(std::memory_order_acquire); }
  bool running() const override { return is_active(); }
  core::Clock& clock() const { return clock_; }

  // The area-selection input's report of the left button (root points).
  void rectangle_pointer(const window_shell::AppHandle& app, const std::string& take_id, bool button_down,
                         bool button_up, double x, double y) override;

  // dictation::VoiceTake: a refusal of the held dictation take whose session has this
  // number; a request id with the microphone's diagnostics filed under it.
  void refuse_dictation(const window_shell::AppHandle& app, std::uint64_t session,
                        const std::string& sentence) override;
  std::string noted_request(const window_shell::AppHandle& app, const std::string& owner,
                            const std::optional<std::string>& diagnostics) override;

  // ports::VoiceTakes
  std::expected<void, std::string> begin_now(const window_shell::AppHandle& app, bool rectangle, bool grace) override;
  void hold(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool grace) override;
  void select_rectangle(const window_shell::AppHandle& app) override;
  void cancel_hold(const window_shell::AppHandle& app) override;
  void begin_dictation(const window_shell::AppHandle& app, bool command) override;
  void upgrade_to_dictation(const window_shell::AppHandle& app, bool command) override;

  std::mutex pending_mutex;
  std::optional<Pending> pending;  // under pending_mutex
  // A refused press: its sentence, and whether the press was the dictation chord's.
  struct Refusal {
    std::string sentence;
    bool dictation = false;
  };
  std::mutex start_error_mutex;
  std::optional<Refusal> start_error;  // under start_error_mutex: the last press's refusal
  std::mutex take_mutex;
  std::optional<Take> take;  // under take_mutex
  std::mutex publisher_mutex;
  vg::Publisher publisher;             // under publisher_mutex (try-lock only)
  std::atomic<bool> active{false};     // a take is held or its result is being produced
  std::atomic<bool> hud_ready{false};  // the native HUD exists (set once at start-up)
  std::atomic<bool> republish{false};  // a publication was asked for while another ran

  // The take monitors started, joined at exit (each ends by itself when its take goes).
  void keep_monitor(std::jthread monitor);

 private:
  core::Clock& clock_;
  std::mutex monitors_mutex_;
  std::vector<std::jthread> monitors_;  // under monitors_mutex_
};

// ---- the take ---------------------------------------------------------------------------
// A press or release of the global voice chord (from the routing). A refused press shows
// its sentence at the release.
void hold(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool grace);
// Starts a take; its refusal sentence otherwise.
std::expected<void, std::string> begin_now(const window_shell::AppHandle& app, bool rectangle, bool grace);
// Ends the held take and hands it on.
void finish_hold(const window_shell::AppHandle& app);
// Abandons the held take (nothing is shown).
void cancel_hold(const window_shell::AppHandle& app);
// The voice-rectangle chord during a command take: the take draws a rectangle from the pointer.
void select_rectangle(const window_shell::AppHandle& app);
bool is_active(const window_shell::AppHandle& app);
bool owns_take(VoiceCaptureState& state, const std::string& take_id);

// ---- the pending result -------------------------------------------------------------------
void set_stage(const window_shell::AppHandle& app, const std::string& id, Stage stage);
// Shows the notice for 2.8 s (unless interrupted), then commits. Blocks: call off the
// main thread.
void show_notice(const window_shell::AppHandle& app, const std::string& id, const std::string& text,
                 const Interrupt& interrupt);
// Drops the pending result guarded by `interrupt`; false when the interrupt was raised.
bool commit(const window_shell::AppHandle& app, const Interrupt& interrupt);
// The short notice of a failed command.
std::string notice_for(std::string_view sentence, const core::voice_commands::CommandConfidence& confidence,
                       bool model_in_use);
// "{title}: {}" on the error stream and a message dialog of that title: "Voice capture",
// or "Dictation" for a take of the dictation chord.
inline constexpr std::string_view voice_capture_title = "Voice capture";
inline constexpr std::string_view dictation_title = "Dictation";
void report(const window_shell::AppHandle& app, const std::string& sentence,
            std::string_view title = voice_capture_title);

// ---- the HUD and the overlay -----------------------------------------------------------
std::optional<vg::GestureFrame> overlay_frame(VoiceCaptureState& state);
std::optional<platform::VoiceDisplay> overlay_display(VoiceCaptureState& state, const std::string& take_id);
void publish_hud(const window_shell::AppHandle& app);
void hide_overlay(const window_shell::AppHandle& app);

// The take monitor's body for one take (120 ticks a second while it is held).
void monitor_take(const window_shell::AppHandle& app, const std::string& take_id, std::stop_token stop);

}  // namespace quorbit::desktop::voice_capture
