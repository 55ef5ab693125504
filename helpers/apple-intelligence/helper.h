// The helper program's flow: optional warm-up, read one request, find out whether the
// system model can be used, answer with the operation, write one reply line, exit.
//
// Exit statuses: 0 when a reply was written (error replies included); 1 when the reply
// could not be written ("Could not write the Apple Intelligence response." on standard
// error); 130 when the request task was cancelled (SIGINT or SIGTERM), with no reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helpers/apple-intelligence/protocol.h"
#include "helpers/apple-intelligence/system_model.h"

namespace quorbit::helpers::apple_intelligence {

inline constexpr int kExitReplied = 0;
inline constexpr int kExitWriteFailed = 1;
inline constexpr int kExitCancelled = 130;

// SIGINT and SIGTERM raise the cancellation instead of ending the process, and a
// broken standard output becomes a write error instead of SIGPIPE.
void install_signal_handlers();

// The reason the model cannot be used, or none.
std::optional<std::string> unavailable_reason(SystemModel& model);

// The reply to a readable request; nullopt when the request was cancelled.
std::optional<Response> respond(const Request& request, SystemModel& model);

// The operations, each one conversation with the model.
ModelResult<PlanPayload> generate_plan(SystemModel& model, const std::string& instructions, const std::string& prompt);
ModelResult<std::string> classify_voice_command(SystemModel& model, const std::string& instructions,
                                                const std::string& prompt);
ModelResult<std::string> rewrite_text(SystemModel& model, const std::string& instructions, const std::string& prompt,
                                      std::optional<std::int64_t> maximum_tokens);
// "maximum_tokens" clamped to 64..4096; 1,024 when absent.
int rewrite_budget(std::optional<std::int64_t> maximum_tokens);

// The whole program over the given streams; returns the exit status.
int run(const std::vector<std::string>& arguments, SystemModel& model, int in_fd, int out_fd, int err_fd);

}  // namespace quorbit::helpers::apple_intelligence
