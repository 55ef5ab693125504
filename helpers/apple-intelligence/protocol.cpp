// Request reading and reply writing of the helper; the wire forms are in protocol.h.
#include "helpers/apple-intelligence/protocol.h"

#include <cerrno>
#include <cmath>
#include <limits>

#include <unistd.h>

#include "core/dictation/unicode.h"
#include "core/json/json.h"
#include "helpers/apple-intelligence/system_model.h"

namespace quorbit::helpers::apple_intelligence {
namespace {

using core::json::Value;

// Reads the request bytes, decodes them into a Request, and encodes a Response as one line.
// read_request_bytes comes first and its whole buffer goes to decode_request; both report failure
// as an InputError. While decoding, field folds null and absent together, and the optional_
// helpers keep "not given" apart from "wrong type". encode_response is independent of both and
// picks the JSON form from the variant's alternative.
constexpr std::size_t kReadBlock = 65'536;

// A present, non-null value of the key, or nullptr.
const Value* field(const Value& object, std::string_view key) {
  // The pointer refers into the object passed in, so it is valid only while that parsed document
  // lives.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Two layers of result: the outer error means the value had the wrong type, and an empty inner
// optional means that the key was absent or null, which is no error.
std::expected<std::optional<std::string>, InputError> optional_string(const Value& object, std::string_view key) {
  const Value* v = field(object, key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(InputError::unreadable);
  return v->get<std::string>();
}

// An integer, or a float with no fraction that fits (as the platform's decoder takes it).
std::expected<std::optional<std::int64_t>, InputError> optional_integer(const Value& object, std::string_view key) {
  const Value* v = field(object, key);
  if (!v) return std::optional<std::int64_t>{};
  if (v->is_number_integer()) {
    // Checked before the signed read, because 9,223,372,036,854,775,808 is one more than int64 can
    // hold and would not survive the conversion.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
      return std::unexpected(InputError::unreadable);
    return v->get<std::int64_t>();
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // 512.0 passes as 512 and 512.5 is refused. The bounds sit just inside the int64 range, which
    // keeps the cast below defined; infinity fails them, and NaN fails the first comparison
    // because it never equals itself.
    if (std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::unexpected(InputError::unreadable);
    return static_cast<std::int64_t>(d);
  }
  return std::unexpected(InputError::unreadable);
}

bool blank(const std::optional<std::string>& text) { return !text || core::dictation::unicode::trim(*text).empty(); }

}  // namespace

std::expected<std::string, InputError> read_request_bytes(int fd) {
  std::string buffer;
  char block[kReadBlock];
  while (true) {
    // Asks for at most one byte beyond the limit, enough to tell an oversized request from one
    // that fits exactly. With 1,048,576 bytes held, want is 1; it never reaches 0, which would
    // make read return 0 and look like end of stream.
    std::size_t want = std::min(kMaxRequestBytes + 1 - buffer.size(), kReadBlock);
    ssize_t n = ::read(fd, block, want);
    if (n < 0) {
      // An interrupted read has lost no data, so it is retried unless the signal was the one that
      // cancels.
      if (errno == EINTR) {
        if (cancelled()) return std::unexpected(InputError::cancelled);
        continue;
      }
      return std::unexpected(InputError::read_failed);
    }
    if (n == 0) break;
    buffer.append(block, static_cast<std::size_t>(n));
    if (buffer.size() > kMaxRequestBytes) return std::unexpected(InputError::too_large);
  }
  // A signal that lands between two reads interrupts nothing, so the flag is looked at once more
  // before the bytes are handed on.
  if (cancelled()) return std::unexpected(InputError::cancelled);
  return buffer;
}

std::expected<Request, InputError> decode_request(std::string_view bytes) {
  auto parsed = core::json::parse(bytes);
  if (!parsed || !parsed->is_object()) return std::unexpected(InputError::unreadable);
  const Value& object = *parsed;
  const Value* operation = field(object, "operation");
  if (!operation || !operation->is_string()) return std::unexpected(InputError::unreadable);
  Request request;
  const auto& name = operation->get_ref<const std::string&>();
  if (name == "availability")
    request.operation = Operation::availability;
  else if (name == "plan")
    request.operation = Operation::plan;
  else if (name == "rewrite")
    request.operation = Operation::rewrite;
  else if (name == "voice_command")
    request.operation = Operation::voice_command;
  else
    return std::unexpected(InputError::unreadable);

  auto instructions = optional_string(object, "instructions");
  auto prompt = optional_string(object, "prompt");
  auto maximum_tokens = optional_integer(object, "maximum_tokens");
  // Only the outer results are tested, so absent keys pass. All three are decoded whatever the
  // operation is, which means that an availability request with a number as its prompt is refused
  // as well.
  if (!instructions || !prompt || !maximum_tokens) return std::unexpected(InputError::unreadable);
  request.instructions = std::move(*instructions);
  request.prompt = std::move(*prompt);
  request.maximum_tokens = *maximum_tokens;
  // Trimming serves only this test; the texts stored in the request keep their surrounding blanks.
  if (request.operation != Operation::availability && (blank(request.instructions) || blank(request.prompt)))
    return std::unexpected(InputError::empty_plan);
  return request;
}

std::string encode_response(const Response& response) {
  Value v = std::visit(
      [](const auto& r) -> Value {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, AvailabilityReply>) {
          return Value{{"type", "availability"},
                       {"available", !r.reason.has_value()},
                       {"reason", r.reason ? Value(*r.reason) : Value(nullptr)}};
        } else if constexpr (std::is_same_v<T, PlanReply>) {
          return Value{{"type", "plan"}, {"plan", to_json(r.plan)}};
        } else if constexpr (std::is_same_v<T, VoiceCommandReply>) {
          return Value{{"type", "voice_command"}, {"action", r.action}};
        } else if constexpr (std::is_same_v<T, RewriteReply>) {
          return Value{{"type", "rewrite"}, {"text", r.text}};
        } else {
          // Takes whatever alternative the branches above did not name, today ErrorReply. A new
          // Response alternative needs its own branch, or it ends up here.
          return Value{{"type", "error"}, {"code", r.code}, {"message", r.message}};
        }
      },
      response);
  // JSON escapes line feeds inside strings, so the one appended here is the only one in a compact
  // reply and marks its end.
  return core::json::to_compact(v) + "\n";
}

}  // namespace quorbit::helpers::apple_intelligence
