// The release side of a dictation take: wait for the audio, transcribe it, collect the
// field, plan the delivery, clean the text up, polish or rewrite it with a model, and
// type it into the application that had focus at the press.
//
// run_take, in order (the first step that ends the take gives its outcome):
//   1 one settings snapshot (unreadable: failed with its sentence)
//   2 the audio job, unless interrupted (cancelled): a failed job is "Couldn’t read the
//     recording."; an error its sentence; no voice "Didn’t hear anything." after 1 s of
//     recording or more, else done silently
//   3 mark "Audio ready", note "Speech kept" "{kept} of {recorded} seconds"
//   4 noted_request, then the transcription on its own task (prompt: the vocabulary hint)
//   5 the target job within 1.5 s, else one more capture within 1.5 s, else "Couldn’t
//     read the focused field in time."; 6 the same for the selection in Command Mode
//   7 note "Field"; 8 plan_delivery (its refusal fails the take); 9 mark "Field ready"
//   10 the transcript, unless interrupted: an error fails with speech_notice of it
//     ("Dictation: {error}" on standard error); nothing left: "Didn’t catch that."
//   11 Command Mode: the rewrite (mark "Rewritten"); 12 dictation: replacements, the
//     polish (marks "Polished by the model", "Polished without a model", "Polish failed"
//     with the note "Typed as spoken. {reason}"), the category's final punctuation
//   13 interrupted by now: cancelled; 14-15 deliver on the blocking pool, mark "Typed"
// A transcription the take stops waiting for is cancelled, so its activity entry says so.
//
// Threading: run_take blocks its (blocking-pool) thread and only awaits.
#pragma once

#include <chrono>
#include <expected>
#include <future>
#include <optional>
#include <string>

#include "core/speech/vad.h"
#include "desktop/dictation/session.h"
#include "desktop/dictation/timing.h"
#include "desktop/dictation/voice_take.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::dictation {

using AudioResult = std::expected<std::optional<core::speech::vad::Voice>, std::string>;

// Stops the recording, reads its WAV and keeps its voiced span; none when nothing is
// voiced, or when the span is a steady sound rather than speech (its frame levels span
// less than 8 dB).
AudioResult finish_audio(const std::shared_ptr<platform::AudioRecording>& recording);

struct TakeInputs {
  std::string owner;                       // the voice take's owner label
  const Session* session = nullptr;        // the press's session
  std::future<AudioResult> audio;          // the finish_audio job
  double recorded_seconds = 0;             // how long the shortcut was held
  std::optional<std::string> diagnostics;  // the microphone's start-up diagnostics
  Interrupt interrupt;
  Timing* timing = nullptr;
};
TakeOutcome run_take(const window_shell::AppHandle& app, TakeInputs inputs);

// The job's value within the limit; nothing when it failed or the limit passed first
// (the job runs on, unobserved).
template <class T>
std::optional<T> join_within(std::shared_future<T> job, std::chrono::milliseconds limit) {
  if (job.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return job.get();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The sentence shown for a transcription error.
std::string speech_notice(std::string_view error);
// The notice of a delivery's outcome: none for typed and sent; the message trimmed and
// cut to at most 90 characters at a blank, with "…", otherwise.
std::optional<std::string> outcome_notice(const platform::InsertOutcome& outcome);

}  // namespace quorbit::desktop::dictation
