// The helper's request and reply, as the desktop's bridge writes and reads them.
//
// Request: one JSON object on standard input (read to end of stream), at most
// 1,048,576 bytes:
//   operation       string   "availability" | "plan" | "voice_command" | "rewrite"
//   instructions    string   all operations but availability; must hold a non-blank character
//   prompt          string   all operations but availability; must hold a non-blank character
//   maximum_tokens  integer  rewrite only, optional
// Other keys are ignored; null is the same as an absent optional key; a value of the
// wrong type or an unknown operation makes the request unreadable.
//
// Reply: one compact JSON object and a line feed on standard output, tagged by "type":
//   availability   available (bool), reason (string, null exactly when available)
//   plan           plan: {reply, actions: [ActionPayload…]}   (plan.h)
//   voice_command  action: one of the fifteen command names
//   rewrite        text
//   error          code: context_too_large | unavailable | generation_failed |
//                  invalid_request; message
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "helpers/apple-intelligence/plan.h"

namespace quorbit::helpers::apple_intelligence {

inline constexpr std::size_t kMaxRequestBytes = 1'048'576;
inline constexpr std::string_view kInvalidRequestMessage =
    "Expected one JSON request no larger than 1 MiB with a supported operation and nonempty plan fields.";

enum class Operation { availability, plan, rewrite, voice_command };

struct Request {
  Operation operation = Operation::availability;
  std::optional<std::string> instructions;
  std::optional<std::string> prompt;
  std::optional<std::int64_t> maximum_tokens;
};

// Why a request could not be taken. All but cancelled end in the invalid_request reply.
enum class InputError { too_large, empty_plan, unreadable, read_failed, cancelled };

// Reads the file descriptor to end of stream in blocks of at most 64 KiB, stopping as
// soon as more than kMaxRequestBytes have arrived (without waiting for the rest).
std::expected<std::string, InputError> read_request_bytes(int fd);
// Decodes and checks the request; fields are kept untrimmed.
std::expected<Request, InputError> decode_request(std::string_view bytes);

struct AvailabilityReply {
  std::optional<std::string> reason;  // none: the model can be used
};
struct PlanReply {
  PlanPayload plan;
};
struct VoiceCommandReply {
  std::string action;
};
struct RewriteReply {
  std::string text;
};
struct ErrorReply {
  std::string code;
  std::string message;
};
using Response = std::variant<AvailabilityReply, PlanReply, VoiceCommandReply, RewriteReply, ErrorReply>;

// The reply line, line feed included.
std::string encode_response(const Response& response);

}  // namespace quorbit::helpers::apple_intelligence
