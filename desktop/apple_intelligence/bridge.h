// The desktop's side of the system-model helper quorbit-apple-intelligence: it finds the
// helper, starts it behind the sidecar supervisor (so it dies with the application), gives
// it one request on standard input and reads its one reply from standard output, under a
// time limit and the caller's cancellation flag, and turns the outcome into a result or
// one of thirteen errors whose messages are the sentences callers show. A helper can also
// be started ahead of use (prewarm) and is handed to the next request within 150 s.
//
// Wire form: helpers/apple-intelligence/protocol.h. Limits: instructions plus prompt,
// and the encoded request, at most 1,048,576 bytes each; the reply at most 262,144 bytes.
// Time limits: availability 10 s, voice command 20 s, plan 90 s, rewrite the caller's.
//
// The helper's three standard streams are Unix-domain socket pairs in non-blocking mode,
// driven by the calling thread alone (passes at most 10 ms apart, at most 8 reads of
// 4,096 bytes per stream and pass); writes use MSG_NOSIGNAL, so a helper that stops
// reading cannot raise SIGPIPE in the application. Every helper started or taken for a
// call is killed before the call returns.
//
// Where the helper is: beside the llama-server the model runtime would start, else in
// this installation's libexec/quorbit, else (for a program inside its build tree) in the
// build. On Linux the helper answers that the system model is not eligible.
//
// Threading: every call blocks its thread; run it on a blocking task. Calls may run at
// once, each with its own helper. The warm slot is one global mutex; its reaper waits on
// the model runtime's shutdown flag, so stopping the runtime ends it at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/planner/generated_plan.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"
#include "core/time/time.h"
#include "core/voice_commands/model_fallback.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::apple_intelligence {

enum class Error {
  Missing,
  Spawn,
  RequestTooLarge,
  Cancelled,
  Timeout,
  ContextTooLarge,
  Unavailable,
  GenerationFailed,
  Rejected,
  InvalidResponse,
  ResponseTooLarge,
  Exited,
  Io,
};
std::string message(Error error);

inline constexpr std::size_t kMaxRequestBytes = 1'048'576;
inline constexpr std::size_t kMaxReplyBytes = 262'144;

enum class HelperOperation { Availability, Plan, VoiceCommand, Rewrite };

struct HelperRequest {
  HelperOperation operation = HelperOperation::Availability;
  std::uint32_t maximum_tokens = 0;  // Rewrite only
  std::string_view instructions;     // all but Availability
  std::string_view prompt;
};

struct Availability {
  bool available = false;
  std::optional<std::string> reason;  // trimmed, at most 512 bytes; none when available
};

struct VoiceCommandAction {
  std::string action;  // one of the command words
};
struct RewrittenText {
  std::string text;
};
using HelperResponse =
    std::variant<Availability, core::planner::GeneratedPlanPayload, VoiceCommandAction, RewrittenText>;

// Where one exchange runs: the helper, the registry its process joins, the flag that
// says the application is stopping, and the clock the exchange waits on between its
// passes and measures its time limit with (the application's; the system clock unless
// another is given).
struct HelperHost {
  std::filesystem::path helper;
  std::shared_ptr<core::process::ChildRegistry> registry;
  core::CancelFlag shutdown;
  std::shared_ptr<core::Clock> clock = core::shared_system_clock();  // never null
};

std::optional<std::filesystem::path> helper_path(const window_shell::AppHandle& app);

[[nodiscard]] std::expected<Availability, Error> availability(const window_shell::AppHandle& app);
[[nodiscard]] std::expected<std::string, Error> classify_voice_command(const window_shell::AppHandle& app,
                                                                       std::string_view instructions,
                                                                       std::string_view prompt,
                                                                       const core::CancelFlag& cancel);
[[nodiscard]] std::expected<std::string, Error> rewrite(const window_shell::AppHandle& app,
                                                        std::string_view instructions, std::string_view prompt,
                                                        std::uint32_t maximum_tokens, std::chrono::nanoseconds limit,
                                                        const core::CancelFlag& cancel);
[[nodiscard]] std::expected<core::planner::GeneratedPlanPayload, Error> generate(const window_shell::AppHandle& app,
                                                                                 std::string_view instructions,
                                                                                 std::string_view prompt,
                                                                                 const core::CancelFlag& cancel);
// Starts a helper ahead of use unless a usable one waits already.
void prewarm(const window_shell::AppHandle& app);

// One exchange with the helper of `host` (a warm one when it is usable). The reply's
// kind must be the one `request` asks for.
[[nodiscard]] std::expected<HelperResponse, Error> invoke_helper(const HelperHost& host, const HelperRequest& request,
                                                                 const core::CancelFlag& cancel,
                                                                 std::chrono::nanoseconds limit);
void prewarm_helper(const HelperHost& host);
// Kills a warm helper, if any (the runtime's stop does this for the process as well).
void clear_warm_helper();

// The system model of the voice-command fallback, over this bridge.
std::shared_ptr<core::voice_commands::voice_command_model::SystemModel> voice_command_model(
    const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::apple_intelligence
