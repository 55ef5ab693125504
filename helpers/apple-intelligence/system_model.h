// The on-device system language model as the helper program sees it: availability,
// warm-up, one free-text conversation turn and one guided turn whose output follows a
// generation schema. On Linux there is no such model (LinuxSystemModel answers that
// the machine is not eligible); tests drive a scripted model.
//
// Each respond call stands for one conversation created with the request's
// instructions and released afterwards; nothing is shared between calls. Calls are
// made from the helper's one request task only.
#pragma once

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "helpers/apple-intelligence/schema.h"

namespace quorbit::helpers::apple_intelligence {

// Why the default model can or cannot be used, in the order the reasons are checked.
enum class Availability {
  available,
  device_not_eligible,
  not_enabled,
  model_not_ready,
  unavailable_other,
};

// The settings of one generation. Sampling is always greedy and no temperature is set.
struct GenerationOptions {
  int maximum_response_tokens = 0;
  bool include_schema_in_prompt = false;  // guided turns show the schema to the model
};

// A failure of a model call. The generation kinds are the model framework's own
// generation errors; other_failure is anything else.
struct ModelError {
  enum class Kind {
    cancelled,
    context_window_exceeded,
    assets_unavailable,
    unsupported_language,
    generation_failed,  // guardrail, refusal, rate limit, output that does not decode …
    other_failure,
  };
  Kind kind;
  std::string description;  // for diagnostics only; replies carry fixed sentences
};

template <class T>
using ModelResult = std::expected<T, ModelError>;

class SystemModel {
 public:
  virtual ~SystemModel() = default;
  virtual Availability availability() = 0;
  // Asked only when the model is available.
  virtual bool supports_current_locale() = 0;
  // Warms a conversation without instructions; it is kept until release_prewarmed.
  virtual void prewarm() = 0;
  virtual void release_prewarmed() = 0;
  // Plain text answer.
  virtual ModelResult<std::string> respond_text(std::string_view instructions, std::string_view prompt,
                                                const GenerationOptions& options) = 0;
  // Generated content (a tree of named properties, strings, numbers and arrays) under
  // the schema.
  virtual ModelResult<core::json::Value> respond_guided(std::string_view instructions, std::string_view prompt,
                                                        const schema::Node& schema,
                                                        const GenerationOptions& options) = 0;
};

// The request task's cancellation: raised by SIGINT or SIGTERM (and by a scripted
// model in tests), checked before a model is asked and after it answers.
std::atomic<bool>& cancellation();
inline bool cancelled() { return cancellation().load(); }

}  // namespace quorbit::helpers::apple_intelligence
