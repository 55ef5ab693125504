// Dictation from a voice take. See dictation.h.
#include "desktop/voice_capture/dictation.h"

#include "core/settings/state.h"
#include "core/speech/activity.h"
#include "core/speech/vad.h"
#include "desktop/app/stand_ins.h"
#include "desktop/video/video.h"
#include "desktop/voice_capture/common.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace detail;

std::string_view mode_name(DictationMode mode) { return mode == DictationMode::command ? "command" : "dictate"; }

// The take's frame frozen for its pending result: no pointer, no selection, its mode.
vg::GestureFrame frozen_frame(const Take& take, double elapsed) {
  vg::GestureFrame frame = take.gesture.frame(elapsed);
  frame.take_id = take.take_id;
  frame.selection.reset();
  frame.selection_attempted = false;
  frame.trail.clear();
  std::size_t from = take.meter_levels.size() > 16 ? take.meter_levels.size() - 16 : 0;
  frame.levels =
      std::vector<double>(take.meter_levels.begin() + static_cast<std::ptrdiff_t>(from), take.meter_levels.end());
  frame.elapsed = elapsed;
  frame.mode = std::string(mode_name(take.dictation.value_or(DictationMode::dictate)));
  return frame;
}

void notice_then_commit(const AppHandle& app, std::string take_id, std::string sentence, Interrupt interrupt,
                        std::shared_ptr<std::future<bool>> input_ended) {
  (void)core::blocking_pool().post([app, take_id, sentence, interrupt, input_ended] {
    if (input_ended && input_ended->valid()) input_ended->wait();
    show_notice(app, take_id, sentence, interrupt);
  });
}

void attach_dictation(const AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  std::string take_id;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take) return;
    state->take->dictation = command ? DictationMode::command : DictationMode::dictate;
    state->take->grace_until.reset();
    take_id = state->take->take_id;
  }
  publish_hud(app);
  (void)platform_of(app).finish_voice_input(app, take_id);  // a dictation take has no selection
}

}  // namespace

void begin_dictation(const AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || recording_shortcut(app)) return;
  std::optional<std::string> refusal;
  if (video::is_active(app)) {
    refusal = std::string(video_dictation_sentence);
  } else if (auto started = begin_now(app, false, false); !started) {
    refusal = started.error();
  } else {
    attach_dictation(app, command);
  }
  std::lock_guard lock(state->start_error_mutex);
  state->start_error = refusal;
}

void upgrade_to_dictation(const AppHandle& app, bool command) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state || recording_shortcut(app)) return;
  bool switched = false;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take || state->take->recording) return;
    if (state->take->dictation) {
      state->take->dictation = command ? DictationMode::command : DictationMode::dictate;
      switched = true;
    }
  }
  if (!switched) return attach_dictation(app, command);
  publish_hud(app);
}

void refuse_dictation(const AppHandle& app, const std::string& take_id, const std::string& sentence) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  std::optional<Take> taken;
  Interrupt interrupt;
  {
    std::lock_guard lock(state->take_mutex);
    if (!state->take || !state->take->dictation || state->take->take_id != take_id) return;
    taken.swap(state->take);
    double elapsed = std::chrono::duration<double>(state->clock().steady() - taken->started).count();
    std::lock_guard pending_lock(state->pending_mutex);
    state->pending = Pending{frozen_frame(*taken, elapsed), std::nullopt, interrupt, taken->display};
  }
  if (auto recorder = taken->recorder) (void)core::blocking_pool().post([recorder] { recorder->stop(); });
  auto ended = std::make_shared<std::future<bool>>(platform_of(app).finish_voice_input(app, take_id));
  notice_then_commit(app, take_id, sentence, interrupt, ended);
}

void release_dictation(const AppHandle& app, Take take) {
  auto state = app.try_state<VoiceCaptureState>();
  if (!state) return;
  auto& clock = state->clock();
  double held = std::chrono::duration<double>(clock.steady() - take.started).count();
  std::optional<std::string> microphone;
  bool speech = false;
  std::shared_ptr<platform::AudioRecording> recorder = std::move(take.recorder);
  if (!recorder) {
    microphone = std::string(microphone_late_sentence);
  } else {
    if (recorder->elapsed() < min_audio_seconds) microphone = std::string(microphone_silent_sentence);
    take.power_levels.push_back(recorder->average_power());
    speech = recorder->elapsed() > min_speech_seconds &&
             core::speech::activity::SpeechActivityDetector::contains_speech(take.power_levels);
  }
  Interrupt interrupt;
  {
    vg::GestureFrame frame = frozen_frame(take, held);
    std::lock_guard lock(state->pending_mutex);
    state->pending =
        Pending{std::move(frame),
                speech ? std::optional(Stage{Stage::Kind::thinking, std::string(thinking_stage)}) : std::nullopt,
                interrupt, take.display};
  }
  auto ended = std::make_shared<std::future<bool>>(platform_of(app).finish_voice_input(app, take.take_id));
  if (!speech) {
    if (recorder) (void)core::blocking_pool().post([recorder] { recorder->stop(); });
    if (held < min_take_seconds) {
      // Too short to be meant: it ends silently.
      {
        std::lock_guard lock(state->pending_mutex);
        if (state->pending && state->pending->interrupt == interrupt) state->pending.reset();
      }
      hide_overlay(app);
      state->active.store(false, std::memory_order_release);
      return;
    }
    std::string notice = microphone && held >= min_take_seconds ? *microphone : std::string(silent_dictation_sentence);
    notice_then_commit(app, take.take_id, notice, interrupt, ended);
    publish_hud(app);
    return;
  }
  DictationTake run{[recorder]() -> std::expected<std::string, std::string> {
                      recorder->stop();
                      auto wav = recorder->wav();
                      if (!wav) return std::unexpected(wav.error().display());
                      auto voiced = core::speech::vad::voice(std::move(*wav));
                      if (!voiced) return std::unexpected(voiced.error());
                      if (!*voiced) return std::unexpected(std::string(silent_dictation_sentence));
                      return std::move((*voiced)->wav);
                    },
                    take.dictation.value_or(DictationMode::dictate), take.take_id, take.microphone_diagnostics,
                    interrupt};
  (void)core::blocking_pool().post([app, run = std::move(run), ended] {
    auto voice = app.try_state<VoiceCaptureState>();
    if (!voice) return;
    ended->wait();
    auto runner = app.try_state<DictationRunnerState>();
    DictationOutcome outcome =
        runner && runner->run ? runner->run(app, run)
                              : DictationOutcome{DictationOutcome::Kind::failed, std::string(unavailable_sentence)};
    if (outcome.kind == DictationOutcome::Kind::cancelled) return;
    if (outcome.notice) return show_notice(app, run.take_id, *outcome.notice, run.interrupt);
    if (commit(app, run.interrupt)) voice->active.store(false, std::memory_order_release);
  });
  publish_hud(app);
}

}  // namespace quorbit::desktop::voice_capture
