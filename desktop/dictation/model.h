// Dictation's requests to a language model: the polish of dictated text (setting
// DictationSmartPolish) and Command Mode's rewrite of a selection, sent to the model the
// setting VisionModel names: "local/gemma-4-E2B-it" (the local model server, one
// inference at a time through the model runtime's admission queue) or
// "apple-intelligence" (the system model's helper; on Linux it answers unavailable).
// Private values reach no model: they are replaced by placeholders and put back.
//
// The local request body, keys in this order:
//   {"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},
//    "max_tokens":N,"messages":[{"role":"system","content":…},{"role":"user","content":…}],
//    "temperature":0}
// sent once (no retry) to {base}/v1/chat/completions.
//
// Failures and their sentences:
//   | settings unreadable              | failed      | the settings' sentence                        |
//   | cancelled                        | failed      | "Cancelled."                                   |
//   | another VisionModel              | unavailable | "Choose Gemma or Apple Intelligence in Settings → Models." |
//   | system model missing/unavailable | unavailable | "Apple Intelligence is not available."         |
//   | too long for the system model    | failed      | "That is too long for Apple Intelligence."     |
//   | system model, other              | failed      | "Apple Intelligence could not finish."         |
//   | local server not ready           | unavailable | "The thinking model is not available."         |
//   | local request failed             | failed      | "The thinking model could not finish."         |
//   | local error status               | unavailable | "The thinking model is not available. Check Settings → Models."
//   | | local reply unusable             | failed      | "The thinking model returned an invalid reply." | |
//   finish_reason "length"           | failed      | "The thinking model's reply was cut short."    | | time limit (3 s
//   polish, 15 s rewrite) | timed out | —                                          |
//
// Threading: rewrite blocks its caller (a take's thread) until the answer, the time
// limit or the interrupt; the work runs on the blocking pool with a cancel flag that is
// raised whenever the caller stops waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/category.h"
#include "core/dictation/protect.h"
#include "core/dictation/replacements.h"
#include "core/json/json.h"
#include "core/tasks/tasks.h"
#include "desktop/dictation/voice_take.h"

namespace quorbit::desktop::dictation::model {

inline constexpr std::string_view kSystemModel = "apple-intelligence";
inline constexpr std::string_view kLocalModel = "local/gemma-4-E2B-it";

struct Request {
  std::string instructions;
  std::string prompt;
  std::uint32_t maximum_tokens = 0;
  std::chrono::milliseconds limit{0};
};

struct Failure {
  enum class Kind { unavailable, timed_out, failed };
  Kind kind = Kind::failed;
  std::string sentence;  // empty for timed_out
  friend bool operator==(const Failure&, const Failure&) = default;
};
using Answer = std::expected<std::string, Failure>;

// The system model's helper as dictation uses it: the planning service's bridge
// (desktop/apple_intelligence), whose failures map to the four kinds below. On Linux the
// helper answers unavailable. Tests replace the two functions.
enum class SystemFailure { unavailable, too_large, took_too_long, other };
struct SystemModel {
  std::function<std::expected<std::string, SystemFailure>(const window_shell::AppHandle&, std::string_view instructions,
                                                          std::string_view prompt, std::uint32_t maximum_tokens,
                                                          std::chrono::nanoseconds limit, const core::CancelFlag&)>
      rewrite;
  std::function<void(const window_shell::AppHandle&)> prewarm;
};
SystemModel& system_model();

// Warms the system model's helper when the take polishes or rewrites with it.
void prepare(const window_shell::AppHandle& app, bool for_rewrite);

// The blocking body of one request.
Answer rewrite_blocking(const window_shell::AppHandle& app, const Request& request, const core::CancelFlag& cancel);
// One request, waited for at most its limit; nullopt when the interrupt came first.
std::optional<Answer> rewrite(const window_shell::AppHandle& app, const Request& request, const Interrupt& interrupt);

// The JSON body of a local request.
core::json::Value local_body(const Request& request);
// The answer of a local reply body, or its failure.
Answer local_answer(std::optional<std::uint16_t> status, std::string_view body);

// ---- the two steps of a take ------------------------------------------------------------

struct Polish {
  enum class Kind { failed, by_model, without_model, skipped, interrupted };
  Kind kind = Kind::skipped;
  std::string text;  // the polished text (by_model, without_model)
  Failure failure;   // failed
};
Polish polish(const window_shell::AppHandle& app, const core::dictation::ReplacedText& replaced,
              core::dictation::AppCategory category, const std::vector<std::string>& terms, const Interrupt& interrupt);

struct Command {
  enum class Kind { rewritten, failed, interrupted };
  Kind kind = Kind::failed;
  std::string text;  // the rewritten text, or the sentence
};
Command command(const window_shell::AppHandle& app, const std::string& instruction, const std::string& selection,
                const Interrupt& interrupt);

// The request a polish sends for a protected text, and the one a rewrite sends for a
// protected instruction and selection (`selection_characters` of the selection before it
// was protected).
Request polish_request(core::dictation::AppCategory category, const std::vector<std::string>& terms,
                       const std::string& protected_text);
Request command_request(const std::string& protected_instruction, const std::string& protected_selection,
                        std::size_t selection_characters);

// Maximum tokens: a polish of n protected bytes asks n + 64 within 128..1,024; a rewrite
// of c characters (c / 3 × 3) / 2, at most 3,840, plus 256.
std::uint32_t polish_tokens(std::size_t protected_bytes);
std::uint32_t rewrite_tokens(std::size_t selection_characters);

std::optional<std::string> accept_polish(std::string_view before, const core::dictation::ProtectedText& protected_text,
                                         std::string_view answer);
std::optional<std::string> accept_rewrite(std::string_view selection,
                                          const core::dictation::ProtectedText& protected_instruction,
                                          const core::dictation::ProtectedText& protected_selection,
                                          std::string_view answer);

}  // namespace quorbit::desktop::dictation::model
