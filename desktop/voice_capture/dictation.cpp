// Dictation from a voice take. See dictation.h.
#include "desktop/voice_capture/dictation.h"

#include "core/speech/activity.h"
#include "desktop/dictation/take.h"
#include "desktop/dictation/timing.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/planning.h"
#include "desktop/voice_capture/common.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace detail;

// A take that has no session attached also reads as "dictate".
std::string_view mode_name(const Take& take) {
  return take.dictation && take.dictation->command_mode() ? "command" : "dictate";
}

// The take's frame frozen for its pending result: no pointer, no selection, its mode.
vg::GestureFrame frozen_frame(const Take& take, double elapsed) {
  vg::GestureFrame frame = take.gesture.frame(elapsed);
  frame.take_id = take.take_id;
  frame.selection.reset();
  frame.selection_attempted = false;
  frame.trail.clear();
  // The levels are copied into the frame because the pending result outlives the take they were
  // sampled from.
  frame.levels = last_levels(take.meter_levels);
  frame.elapsed = elapsed;
  frame.mode = std::string(mode_name(take));
  return frame;
}

// Shows the sentence from a pool job, since waiting for the voice input to end may block and the
// caller may be on the main thread. The arguments come by value because the job outlives the call.
void notice_then_commit(const window_shell::AppHandle& app, std::string take_id, std::string sentence,
                        Interrupt interrupt, std::shared_ptr<std::future<bool>> input_ended) {
  bool posted = core::blocking_pool().post([app, take_id, sentence, interrupt, input_ended] {
    // Waiting on a future without a shared state is undefined, hence the valid() test. The wait
    // puts the notice after the end of the take's voice input.
    if (input_ended && input_ended->valid()) input_ended->wait();
    show_notice(app, take_id, sentence, interrupt);
  });
  // With no job accepted there will be no notice, so the pending result is committed here.
  // `active` is cleared only if commit agrees for this interrupt.
  if (!posted)
    if (auto state = app.try_state<VoiceCaptureState>(); state && commit(app, interrupt))
      state->active.store(false, std::memory_order_release);
}

// Turns the held take into a dictation take. The take can end while the session is being begun, so
// it is looked up again under the lock and the new session is dropped if none is left.
void attach_dictation(const window_shell::AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  // Begun before the take is locked: it only starts its jobs (the field, the model).
  std::shared_ptr<dictation::Session> session = dictation::Session::begin(app, command);
  std::string take_id;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take) return;  // released meanwhile: the session's jobs end on their own
    state->take->dictation = session;
    state->take->grace_until.reset();
    // Copied out because the take may be gone once the lock is released.
    take_id = state->take->take_id;
  }
  // Must come after the lock's scope: publish_hud takes take_mutex itself to read the frame.
  publish_hud(app);
  (void)shell_of(app).voice_overlay->finish_voice_input(app, take_id);  // a dictation take has no selection
  // Read once the session is stored: a job that settled before could not find its take.
  if (auto refusal = session->early_refusal()) refuse_dictation(app, session->number(), *refusal);
}

// What the dictation task is handed at the release.
struct DictationRun {
  // Keeps the session alive for the whole run; dictation::run_take gets only a raw pointer to it.
  std::shared_ptr<dictation::Session> session;
  std::future<dictation::AudioResult> audio;  // the finish_audio job
  std::string take_id;
  std::optional<std::string> diagnostics;  // the microphone's start-up lines
  // A copy of the one stored in the pending result; copies compare equal, which is how a result is
  // matched to its run.
  Interrupt interrupt;
  double held = 0;           // seconds the chord was held
  dictation::Timing timing;  // started at the release
  // Must not be null: run_dictation dereferences it without a test, unlike notice_then_commit.
  std::shared_ptr<std::future<bool>> input_ended;
};

// The dictation task, on the blocking pool: the run, its timing, and its outcome shown.
void run_dictation(const window_shell::AppHandle& app, DictationRun& run) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  if (run.input_ended->valid()) run.input_ended->wait();
  // The session and timing are borrowed from `run`, so `run` has to stay alive and in place until
  // run_take returns. The audio future is moved out and can be used once.
  dictation::TakeInputs inputs{.owner = run.take_id,
                               .session = run.session.get(),
                               .audio = std::move(run.audio),
                               .recorded_seconds = run.held,
                               .diagnostics = run.diagnostics,
                               .interrupt = dictation::Interrupt(run.interrupt.flag()),
                               .timing = &run.timing};
  auto outcome = dictation::run_take(app, std::move(inputs));
  using Kind = dictation::TakeOutcome::Kind;
  // The polish or rewrite of a take that ends here stops with it.
  if (outcome.kind == Kind::failed || outcome.kind == Kind::cancelled)
    if (auto planning = app.try_state<ports::PlanningWindows>()) planning->cancel_window(run.take_id);
  // Reported before the outcome is sorted, so a cancelled take leaves its timing too.
  run.timing.report(app, run.take_id, outcome);
  if (outcome.kind == Kind::cancelled) return;  // the newer take owns the HUD and `active`
  if (outcome.kind == Kind::done_with_note || outcome.kind == Kind::failed)
    return show_notice(app, run.take_id, outcome.text, run.interrupt);
  // Reached when the text was delivered with nothing to add: no notice is shown, and the take is
  // closed directly.
  if (commit(app, run.interrupt)) state->active.store(false, std::memory_order_release);
}

}  // namespace

// Tries three gates in order: no capture lease in the way, a take that starts, then the session
// attached to it. The first two failures become the stored start error.
void begin_dictation(const window_shell::AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || recording_shortcut(app)) return;
  std::optional<std::string> refusal;
  if (ports::capture_lease::blocker(app, ports::Start::dictation)) {
    refusal = std::string(video_dictation_sentence);
  } else if (auto started = begin_now(app, false, false); !started) {
    refusal = started.error();
  } else {
    attach_dictation(app, command);
  }
  std::lock_guard lock(state->start_error_mutex);
  // Written on success as well, where the empty value clears the refusal of an earlier attempt.
  state->start_error = refusal ? std::optional(VoiceCaptureState::Refusal{*refusal, true}) : std::nullopt;
}

// With no held take, or a recording one, nothing happens. A plain take gets a session; a take that
// already has one switches its mode.
void upgrade_to_dictation(const window_shell::AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || recording_shortcut(app)) return;
  std::optional<std::string> refusal;
  std::uint64_t session = 0;
  bool attach = false;
  {
    // This scope only decides. attach_dictation, publish_hud and refuse_dictation each lock
    // take_mutex, so they run after it closes.
    std::lock_guard lock(state->take_mutex);
    if (!state->take || state->take->recording) return;
    attach = !state->take->dictation;
    if (!attach) {
      refusal = state->take->dictation->switch_mode(app, command);
      // Remembered so that a refusal reaches this session alone: if another take has replaced it
      // after the unlock, the numbers differ and refuse_dictation returns.
      session = state->take->dictation->number();
    }
  }
  if (attach) return attach_dictation(app, command);
  publish_hud(app);
  if (refusal) refuse_dictation(app, session, *refusal);
}

void refuse_dictation(const window_shell::AppHandle& app, std::uint64_t session, const std::string& sentence) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  std::optional<Take> taken;
  Interrupt interrupt;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take || !state->take->dictation || state->take->dictation->number() != session) return;
    // Emptying the slot under the lock lets one caller end the take. A second refusal finds no
    // take, and the monitor thread stops at its next tick.
    taken.swap(state->take);
    double elapsed = seconds_since(state->clock(), taken->started);
    // Taken while take_mutex is held, in the same order as overlay_display. The reverse order in
    // either place could deadlock.
    std::lock_guard pending_lock(state->pending_mutex);
    // No stage yet, so the HUD has nothing to draw for this result until one is set.
    state->pending = Pending{frozen_frame(*taken, elapsed), std::nullopt, interrupt, taken->display};
  }
  if (auto recorder = taken->recorder) (void)core::blocking_pool().post([recorder] { recorder->stop(); });
  // Held through a shared pointer because a future cannot be copied, while the pool job captures
  // its values by copy.
  auto ended =
      std::make_shared<std::future<bool>>(shell_of(app).voice_overlay->finish_voice_input(app, taken->take_id));
  notice_then_commit(app, taken->take_id, sentence, interrupt, ended);
  // Dropping the take drops its duck: the other audio comes back up.
}

// The qualified name matters in these forwarding members: a bare begin_dictation here would find
// the member itself and recurse.
void VoiceCaptureState::begin_dictation(const window_shell::AppHandle& app, bool command) {
  voice_capture::begin_dictation(app, command);
}
void VoiceCaptureState::upgrade_to_dictation(const window_shell::AppHandle& app, bool command) {
  voice_capture::upgrade_to_dictation(app, command);
}

void VoiceCaptureState::refuse_dictation(const window_shell::AppHandle& app, std::uint64_t session,
                                         const std::string& sentence) {
  voice_capture::refuse_dictation(app, session, sentence);
}

// Sorts the released take by whether speech was heard: with speech it goes to the dictation run,
// without it ends in a notice, or silently if the hold was too short.
void release_dictation(const window_shell::AppHandle& app, Take take) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  dictation::Timing timing;  // from the release
  std::shared_ptr<dictation::Session> session = take.dictation;
  take.duck.reset();  // the other audio ramps back up while the text is made
  double held = seconds_since(state->clock(), take.started);
  std::optional<std::string> microphone;
  bool speech = false;
  std::shared_ptr<platform::AudioRecording> recorder = std::move(take.recorder);
  if (!recorder) {
    microphone = std::string(microphone_late_sentence);
  } else {
    if (recorder->elapsed() < min_audio_seconds) microphone = std::string(microphone_silent_sentence);
    // The monitor samples the level every 50 ms, so the last stretch before the release may be
    // absent; this adds one final value before the speech check.
    take.power_levels.push_back(recorder->average_power());
    speech = recorder->elapsed() > min_speech_seconds &&
             core::speech::activity::SpeechActivityDetector::contains_speech(take.power_levels);
  }
  Interrupt interrupt;
  {
    vg::GestureFrame frame = frozen_frame(take, held);
    std::lock_guard lock(state->pending_mutex);
    // Stored before the slower work starts. With speech the HUD shows the thinking stage; without
    // it the result has no stage and draws nothing.
    state->pending =
        Pending{std::move(frame),
                speech ? std::optional(Stage{Stage::Kind::thinking, std::string(thinking_stage)}) : std::nullopt,
                interrupt, take.display};
  }
  auto ended = std::make_shared<std::future<bool>>(shell_of(app).voice_overlay->finish_voice_input(app, take.take_id));
  if (!speech) {
    if (recorder) (void)core::blocking_pool().post([recorder] { recorder->stop(); });
    if (held < min_take_seconds) {
      // Too short to be meant: it ends silently.
      {
        std::lock_guard lock(state->pending_mutex);
        // A newer take may have stored its own result by now, so only the one carrying this
        // interrupt is removed. The lock closes before hide_overlay, which reads the pending
        // result again.
        if (state->pending && state->pending->interrupt == interrupt) state->pending.reset();
      }
      hide_overlay(app);
      state->active.store(false, std::memory_order_release);
      return;
    }
    // The microphone's own reason wins: no recorder gives the late sentence, too little audio the
    // silent one, and otherwise the general sentence is used.
    notice_then_commit(app, take.take_id, microphone.value_or(std::string(silent_dictation_sentence)), interrupt,
                       ended);
    publish_hud(app);
    return;
  }
  // The audio job is submitted while the run is being built, so it can proceed before the
  // dictation task starts. The run is shared because it holds a move-only future.
  auto run = std::make_shared<DictationRun>(
      DictationRun{session, core::blocking_pool().submit([recorder] { return dictation::finish_audio(recorder); }),
                   take.take_id, take.microphone_diagnostics, interrupt, held, std::move(timing), ended});
  // If the pool refuses the task, nothing else would close the take, so it is committed here.
  if (!core::blocking_pool().post([app, run] { run_dictation(app, *run); })) {
    if (commit(app, interrupt)) state->active.store(false, std::memory_order_release);
  }
  publish_hud(app);
}

}  // namespace quorbit::desktop::voice_capture
