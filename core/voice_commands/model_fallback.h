// The language-model fallback of global voice commands, and the resolution of a released
// voice command that decides when it may run.
//
// Only a transcript that the rules refuse as not recognised reaches a model (see
// should_use_model). The model sees a fixed instruction text and the transcript as data
// and must answer one action from a closed list or "none". Its answer never runs by
// itself: it becomes a suggested command marked as needing the user's confirmation,
// with a confidence that carries no rule-match score.
//
// The models are reached through two seams implemented elsewhere: LocalModel (the model
// runtime, its admission queue and the loopback HTTP client of the local model server)
// and SystemModel (the system-model helper program). Tests script both.
//
// Threading: classify_blocking runs on a blocking worker; classify runs it on a
// TaskPool and waits for it on the caller's thread. They share only the cancel flag and
// the started flag. The seams must be safe to call from a pool thread and are kept
// alive (shared_ptr) by a classification that is still running after its waiter left.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "core/voice_commands/confidence.h"
#include "core/voice_commands/types.h"

namespace quorbit::core::voice_commands::voice_command_model {

// The model's answer. Stable order; the JSON names are action_names.
enum class Action : std::uint8_t {
  region,
  screen,
  window,
  record_screen,
  record_window,
  record_area,
  copy_image,
  copy_text,
  color,
  copy_color,
  bookmark,
  open_library,
  open_editor,
  open_settings,
  none,
};
inline constexpr std::array<std::string_view, 15> action_names = {
    "region", "screen",     "window",   "record_screen", "record_window", "record_area",   "copy_image", "copy_text",
    "color",  "copy_color", "bookmark", "open_library",  "open_editor",   "open_settings", "none"};

// The JSON object the model returns: {"action": name}; unknown names are refused.
struct Classification {
  Action action = Action::none;
};
[[nodiscard]] json::Result<void> decode(const json::Value& v, Classification& out);

inline constexpr std::string_view local_model_id = "local/gemma-4-E2B-it";
inline constexpr std::string_view system_model_id = "apple-intelligence";

// The system instructions (2,515 bytes, 33 lines, no final line feed).
[[nodiscard]] std::string_view instruction_text();
// {"transcript":"…"}, compact.
[[nodiscard]] std::string user_message(std::string_view transcript);
// The response_format schema: an object with one required "action" from action_names.
[[nodiscard]] json::Value answer_schema();
// The chat-completions body sent to the local model server (max_tokens 64).
[[nodiscard]] json::Value request_body(std::string_view transcript);
// base without trailing "/" characters, followed by "/v1/chat/completions".
[[nodiscard]] std::string completions_url(std::string_view base);

struct HttpReply {
  int status = 0;
  std::string body;
};

struct RetryPolicy {
  std::chrono::milliseconds first_delay;
  std::chrono::milliseconds largest_delay;
  int attempts;
};

// A turn in the admission queue of local inference; the turn ends when it is destroyed.
class InferencePermit {
 public:
  virtual ~InferencePermit() = default;
};

class LocalModel {
 public:
  virtual ~LocalModel() = default;
  // The runtime's own flag: set when the runtime stops; treated like a cancelled request.
  virtual bool runtime_cancelled() const = 0;
  // Waits for this request's turn (one local inference at a time); "Cancelled." when the
  // flag is set or the queue is closed.
  virtual std::expected<std::unique_ptr<InferencePermit>, std::string> acquire(const CancelFlag& cancel) = 0;
  // Makes sure the server for the model runs and counts one active request; the server's
  // base address, or the user's sentence.
  virtual std::expected<std::string, std::string> start_request(std::string_view model_id) = 0;
  virtual void finish_request() = 0;
  // One JSON POST; gives up when the flag is set. Any reply, or why none came.
  virtual std::expected<HttpReply, std::string> post_json(const std::string& url, const std::string& body,
                                                          std::chrono::milliseconds timeout, RetryPolicy retry,
                                                          const CancelFlag& cancel) = 0;
};

class SystemModel {
 public:
  virtual ~SystemModel() = default;
  // Runs the helper's "voice_command" request; the action word it answered, or the
  // helper error's sentence.
  virtual std::expected<std::string, std::string> classify_voice_command(std::string_view instructions,
                                                                         std::string_view prompt,
                                                                         const CancelFlag& cancel) = 0;
};

struct Models {
  // The setting vision_model from a settings snapshot, or the snapshot's error sentence.
  std::function<std::expected<std::string, std::string>()> selected_model;
  std::shared_ptr<LocalModel> local;
  std::shared_ptr<SystemModel> system;
};

// Asks the selected model once. started is set once the model is about to work.
[[nodiscard]] std::expected<Action, std::string> classify_blocking(const Models& models, std::string_view transcript,
                                                                   const CancelFlag& cancel,
                                                                   std::atomic<bool>& started);

struct WaitLimits {
  std::chrono::milliseconds slice{100};
  std::chrono::milliseconds start{25000};    // to get the model started
  std::chrono::milliseconds thinking{5000};  // once it has started
};

using StageCallback = std::function<void(std::string_view stage)>;  // "Starting the model…", "Thinking…"

// Runs classify_blocking on the pool and waits in slices: stage changes go to on_stage,
// the time limits give their sentences, a set interrupt gives "Cancelled.". On every way
// out the classification's own flag is cancelled, which stops a run still going.
[[nodiscard]] std::expected<Action, std::string> classify(Models models, std::string transcript, Clock& clock,
                                                          TaskPool& pool, const StageCallback& on_stage,
                                                          const CancelFlag& interrupt, WaitLimits limits = {});

}  // namespace quorbit::core::voice_commands::voice_command_model

namespace quorbit::core::voice_commands {

// The command that a released voice take runs (after confirmation when it came from the model).
struct ResolvedVoiceCommand {
  std::string action;
  std::string context;          // the rule context, or the whole transcript for a model suggestion
  std::string source;           // "rules" or "model"
  std::int64_t elapsed_ms = 0;  // model path: time since the resolution started
  bool implicit_target = false;
  bool full_screen = false;
  CommandConfidence confidence;
  bool needs_confirmation = false;  // true for every model suggestion: shown as "Confirm voice command"
};

struct RefusedVoiceCommand {
  std::string message;  // the user's sentence
  CommandConfidence confidence;
};

inline constexpr std::string_view model_suggestion_reason =
    "Model suggestion; confirmation is required. No rule-match score applies.";
// The confidence of every resolution the model was asked for, whether it answered or
// failed: level none, score 0, model_suggestion_reason and no suggestions.
[[nodiscard]] CommandConfidence model_confidence();

// Whether a transcript may go to the model: not empty after trimming, at most 32,000
// bytes, no recording control, valid custom phrases, and refused by the classifier as
// not recognised.
[[nodiscard]] bool should_use_model(std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom);

// The model's answer as a suggested command needing confirmation, or the sentence to show.
[[nodiscard]] std::expected<ResolvedVoiceCommand, std::string> model_suggestion(
    const std::expected<voice_command_model::Action, std::string>& answer, std::string_view transcript,
    std::int64_t elapsed_ms);

// Resolves a released voice command: the rules first; the model (through ask_model) only
// when should_use_model holds. ask_model is given the transcript. Once the model is asked
// the rules' confidence is dropped: the result, a suggestion or a refusal, carries
// model_confidence().
using AskModel = std::function<std::expected<voice_command_model::Action, std::string>(const std::string&)>;
[[nodiscard]] std::expected<ResolvedVoiceCommand, RefusedVoiceCommand> resolve_voice_command(
    std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom, const AskModel& ask_model,
    Clock& clock);

}  // namespace quorbit::core::voice_commands
