// Transcription requests: the one entry every transcription goes through (the editor's
// voice requests, the global voice take and dictation). A request is registered so that
// it can be cancelled, logged as a "voice" activity entry with its stages, checked
// against the recording rules and the selected model, queued on that model's worker
// and waited for.
//
// Activity rows of one request, in order:
//   | row                | when                                   | value                                    |
//   |--------------------|----------------------------------------|------------------------------------------|
//   | Microphone startup | diagnostics were filed for the request | the diagnostics text                     |
//   | Speech engine      | validated and not cancelled            | "{model} · {state} · kept ready while selected" |
//   | Recording          | right after "Speech engine"            | "{s} seconds · mono 16 kHz PCM16 · {n} bytes" |
//   | Elapsed            | always, once the checks began          | "{s} seconds"                            |
//   | Transcript         | success                                | dictation: "{n} characters, not kept"; else the
//   text | | Word timings       | success of a voice instruction         | "{start}–{end}s {word}" lines            |
//
// A request whose cancel flag is raised at any point — by the registry, or by the
// caller giving up on it through `abandon` — ends as "Cancelled." with a cancelled entry,
// even when the engine's answer arrives afterwards.
//
// Threading: transcribe_with_prompt blocks; call it on a blocking task. It holds the
// speech state's selection lock from the lookup through the enqueue, never during the wait.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/activity/state.h"
#include "core/speech/state.h"
#include "core/speech/wav.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"

namespace quorbit::core::speech {

inline constexpr std::size_t kMaximumWavBytes = 19'500'000;

// Where requests are registered so that they can be cancelled by id, by window or all
// at once (the planning registry implements it).
class RequestRegistry {
 public:
  struct Registration {
    std::shared_ptr<void> guard;  // dropping it frees the request id
    CancelFlag cancel;            // raised when the request is cancelled
  };
  virtual ~RequestRegistry() = default;
  // The registration, or the registry's sentence ("Invalid request identifier.", …).
  virtual std::expected<Registration, std::string> register_for_window(const std::string& request_id,
                                                                       const std::string& owner) = 0;
};

struct TranscriptionRequest {
  std::string owner;       // label of the window the request belongs to
  std::string request_id;  // 1 to 128 bytes
  Recording recording;
  std::optional<std::string> prompt;  // a hint for the recogniser; present for dictation
  std::optional<std::int32_t> turn;
  std::optional<CancelFlag> abandon;  // raised by a caller that stops waiting (a take that ended)
  // A dictation, also without a prompt (a user without a vocabulary): logged as
  // "Dictation", its text not kept in the log.
  bool dictation = false;
};

struct TranscriptionContext {
  SpeechState& speech;
  core::activity::ActivityState& activity;
  RequestRegistry& registry;
  // The microphone's start-up diagnostics filed for (owner, request id), taken once.
  std::function<std::optional<std::string>(const std::string& owner, const std::string& request_id)> take_diagnostics{};
  core::Clock& clock = core::system_clock();
};

[[nodiscard]] std::expected<Transcript, std::string> transcribe_with_prompt(TranscriptionContext& context,
                                                                            TranscriptionRequest request);

// A dictation request: the trimmed recording's WAV bytes, with the vocabulary hint as
// the recogniser's prompt (none without a vocabulary). `abandon` is raised by a take
// that stops waiting, so the request ends as cancelled instead of succeeding unseen.
[[nodiscard]] std::expected<Transcript, std::string> transcribe_plain(TranscriptionContext& context, std::string owner,
                                                                      std::string request_id, std::string wav,
                                                                      std::optional<std::string> prompt,
                                                                      CancelFlag abandon);

// The speech of a global voice command take (the trimmed WAV bytes): transcribed for the
// take, its owner, without a prompt; the transcript's text. `abandon` is raised when a
// newer take replaces this one.
[[nodiscard]] std::expected<std::string, std::string> transcribe_command(TranscriptionContext& context,
                                                                         std::string take_id, std::string request_id,
                                                                         std::string wav, CancelFlag abandon);

// "{start}–{end}s {word}" per word, joined by line feeds.
[[nodiscard]] std::string word_timings(const Transcript& transcript);

}  // namespace quorbit::core::speech
