// Transcription requests; the rows they log are listed in transcribe.h.
#include "core/speech/transcribe.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "core/speech/internal.h"

namespace quorbit::core::speech {
namespace {

// Takes a recording through registration, validation and the selected model's worker, and logs its
// progress as one activity entry. The two thin entry points build a request and hand it to
// transcribe_with_prompt, which does the work. One cancel flag, issued at registration, is shared
// by the queued job, the final status check and a watcher thread that raises it when the caller
// abandons the request. Once an entry has begun, the returns that follow pass through a common
// tail that records the elapsed time and closes it as cancelled, failed or succeeded.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Raises `request` as soon as `abandon` rises, until the request has ended.
class AbandonLink {
 public:
  AbandonLink(const std::optional<CancelFlag>& abandon, const CancelFlag& request) {
    if (!abandon) return;
    // Both flags are captured by value, as the detached thread can outlive the request and the
    // references passed in.
    thread_ = std::jthread([abandon = *abandon, request](const std::stop_token& done) {
      while (!done.stop_requested()) {
        if (abandon.wait_for(kPoll)) {
          // The request may have ended during the wait; its flag is then left alone.
          if (!done.stop_requested()) request.cancel();
          return;
        }
      }
    });
  }
  AbandonLink(const AbandonLink&) = delete;
  AbandonLink& operator=(const AbandonLink&) = delete;
  // The watcher owns copies of both flags and ends within one poll; the request's answer
  // does not wait for that poll to pass.
  ~AbandonLink() {
    if (!thread_.joinable()) return;
    // Stop is requested before detaching because the handle gives no access to the thread
    // afterwards. Without the detach, the jthread destructor would join and hold the answer back
    // for up to one poll.
    thread_.request_stop();
    thread_.detach();
  }

 private:
  std::jthread thread_;
};

struct Checked {
  SpeechWorker* worker;
  std::string wav;
};

}  // namespace

// The take id serves as the owner. With no prompt and the dictation flag left at its default, the
// request is logged as a voice instruction, so its text is kept in the log. The caller gets the
// text without the word timings.
std::expected<std::string, std::string> transcribe_command(TranscriptionContext& context, std::string take_id,
                                                           std::string request_id, std::string wav,
                                                           CancelFlag abandon) {
  TranscriptionRequest request{.owner = std::move(take_id),
                               .request_id = std::move(request_id),
                               .recording = Recording{Recording::Bytes{std::move(wav)}},
                               .prompt = std::nullopt,
                               .turn = std::nullopt,
                               .abandon = std::move(abandon)};
  auto transcript = transcribe_with_prompt(context, std::move(request));
  if (!transcript) return std::unexpected(transcript.error());
  return std::move(transcript->text);
}

// One line per word, with the newline put before each line but the first: 0.12 to 0.48 for "hello"
// gives "0.120–0.480s hello".
std::string word_timings(const Transcript& transcript) {
  std::string out;
  for (const auto& word : transcript.words) {
    if (!out.empty()) out += '\n';
    out += fmt::format("{:.3f}\u2013{:.3f}s {}", word.start, word.end, word.word);
  }
  return out;
}

std::expected<Transcript, std::string> transcribe_with_prompt(TranscriptionContext& context,
                                                              TranscriptionRequest request) {
  // The registration stays in scope for the whole call, which keeps the id registered until the
  // answer is returned. A refusal here leaves no log entry.
  auto registration = context.registry.register_for_window(request.request_id, request.owner);
  if (!registration) return std::unexpected(registration.error());
  const CancelFlag cancel = registration->cancel;
  AbandonLink link(request.abandon, cancel);
  auto& log = context.activity;

  // A prompt is enough to make it dictation, even when the flag is not set.
  const bool dictation = request.dictation || request.prompt.has_value();
  std::optional<std::uint32_t> turn;
  // A negative turn is logged as no turn; the cast would otherwise turn -1 into 4294967295.
  if (request.turn && *request.turn >= 0) turn = static_cast<std::uint32_t>(*request.turn);
  const std::string entry =
      log.begin_request(core::activity::Kind::voice, dictation ? "Dictation" : "Voice instruction", request.owner,
                        request.request_id, turn);
  if (context.take_diagnostics) {
    if (auto diagnostics = context.take_diagnostics(request.owner, request.request_id))
      log.detail(entry, "Microphone startup", *diagnostics);
  }
  // Measured from here, so registration and the diagnostics lookup are not part of the elapsed
  // time.
  const auto began = context.clock.steady();

  // Called on the spot, so that its early returns end this step and not the function; the closing
  // rows below are still written.
  auto outcome = [&]() -> std::expected<Transcript, std::string> {
    // Uses the estimate so that an oversized base64 recording is refused before it is decoded.
    if (request.recording.estimated_size() > kMaximumWavBytes)
      return sentence("The recording is too long. Keep voice instructions under ten minutes.");
    // A placeholder error, replaced by the enqueue result before it is read.
    std::expected<PendingTranscript, std::string> pending = sentence("Speech recognition is unavailable.");
    {
      // Held from the lookup to the enqueue, so the job goes to the model that was selected when
      // it was checked. The block ends before wait(), so recognition does not hold up a change of
      // selection.
      auto selection = context.speech.lock_selection();
      auto* model = context.speech.find(context.speech.selected_locked());
      if (model == nullptr) return sentence("Choose a supported speech model.");
      if (!model->worker) return sentence("The selected speech runtime is unavailable.");
      if (auto ready = model->preflight(); !ready) return std::unexpected(ready.error());
      auto wav = request.recording.wav();
      if (!wav) return std::unexpected(wav.error());
      if (auto valid = validate_wav(*wav); !valid) return std::unexpected(valid.error());
      // Catches a cancel that came during decoding and validation, before the engine rows are
      // logged and a job is queued.
      if (cancel.is_cancelled()) return sentence(kCancelled);
      // The state is read before the job is queued, so a model that has yet to load is shown as it
      // was before this request.
      log.detail(entry, "Speech engine",
                 fmt::format("{} · {} · kept ready while selected", model->descriptor.display_name,
                             model->worker->snapshot().runtime_state));
      auto header = parse_wav(*wav);
      // 32000 data bytes / 2 / 1 channel is 16000 frames, or 1.00 seconds. The max keeps a channel
      // count of zero from dividing by zero.
      const std::size_t frames = header ? header->data_size / 2 / std::max<std::size_t>(header->channels, 1) : 0;
      log.detail(entry, "Recording",
                 fmt::format("{:.2f} seconds · mono 16 kHz PCM16 · {} bytes", static_cast<double>(frames) / 16000.0,
                             wav->size()));
      // Comes after the "Recording" row, which needs the size of the buffer moved away here.
      pending = model->worker->enqueue_with_prompt(std::move(*wav), request.prompt, cancel);
    }
    if (!pending) return std::unexpected(pending.error());
    return pending->wait();
  }();

  const double elapsed = std::chrono::duration<double>(context.clock.steady() - began).count();
  log.detail(entry, "Elapsed", fmt::format("{:.2f} seconds", elapsed));
  // A request cancelled while the engine answered is still a cancelled request: its
  // caller has gone, and the log must not show it as heard.
  if (cancel.is_cancelled()) {
    // Tested before the outcome, so an engine error that arrives after a cancel is also logged as
    // cancelled.
    log.cancel(entry);
    return sentence(kCancelled);
  }
  if (!outcome) {
    log.fail(entry, outcome.error());
    return outcome;
  }
  if (dictation) {
    // Counts UTF-8 code points by skipping continuation bytes, so "é" is one character although it
    // takes two bytes.
    log.detail(entry, "Transcript", fmt::format("{} characters, not kept", scalar_count(outcome->text)));
  } else {
    log.detail(entry, "Transcript", outcome->text);
    log.detail(entry, "Word timings", word_timings(*outcome));
  }
  log.succeed(entry);
  return outcome;
}

// Sets the dictation flag itself, so the text stays out of the log even when no prompt is given.
// Unlike transcribe_command, it returns the whole transcript with its word timings.
std::expected<Transcript, std::string> transcribe_plain(TranscriptionContext& context, std::string owner,
                                                        std::string request_id, std::string wav,
                                                        std::optional<std::string> prompt, CancelFlag abandon) {
  return transcribe_with_prompt(context, TranscriptionRequest{.owner = std::move(owner),
                                                              .request_id = std::move(request_id),
                                                              .recording = Recording::from_bytes(std::move(wav)),
                                                              .prompt = std::move(prompt),
                                                              .turn = std::nullopt,
                                                              .abandon = std::move(abandon),
                                                              .dictation = true});
}

}  // namespace quorbit::core::speech
