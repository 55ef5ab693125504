// The transport of model requests: a JSON POST to a language-model server on this
// machine's loopback interface, with a guard that refuses every other endpoint before
// any connection is made, a retry policy with exponential back-off and Retry-After,
// cancellation within 25 ms, and the decoding of model output (status check,
// top-level object, Markdown fences, first JSON object, typed decoding).
//
// Also here: the errors of a model request (AIError, TransportError, RequestError),
// whose messages are the sentences users see, and the environment lookup that falls
// back from a QUORBIT_ name to its earlier TALVENMARK_ name.
//
// Threading: everything here is a plain function of its arguments or a value type;
// Client::send blocks its calling thread (call it on a worker, never the main thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "core/json/json.h"
#include "core/model/http.h"

namespace quorbit::core::model {

// ---- errors ----------------------------------------------------------------------------

enum class AIErrorKind {
  missing_configuration,
  invalid_account_id,
  invalid_endpoint,
  http,
  bad_response,
  reference_image_encoding,
  pixels_unavailable,
  local_model_missing,
  local_server_failed,
};
using AIError = Error<AIErrorKind>;

namespace ai_error {
AIError missing_configuration(std::string_view provider, const std::vector<std::string>& items);
AIError invalid_account_id();
AIError invalid_endpoint(std::string_view provider);
// "{provider} HTTP {status}: {first 400 characters of body}"
AIError http(std::string_view provider, std::uint16_t status, std::string_view body);
AIError bad_response(std::string_view provider, std::string_view detail);
AIError reference_image_encoding();
AIError pixels_unavailable();
// "Local model: " and the remedy of each missing part, joined with one space.
AIError local_model_missing(const std::vector<std::string>& parts);
// "Local model: llama-server did not start. {detail}"
AIError local_server_failed(std::string_view detail);
// The remedy sentence for one missing part: "llama-server", "<name> model file", other.
std::string local_model_remedy(std::string_view item);
}  // namespace ai_error

enum class TransportErrorKind {
  cancelled,
  timed_out,
  not_connected_to_internet,
  network_connection_lost,
  dns_lookup_failed,
  cannot_find_host,
  cannot_connect_to_host,
  international_roaming_off,
  data_not_allowed,
  resource_unavailable,
  server_certificate_invalid,
  other,
};

struct TransportError {
  TransportErrorKind kind;
  std::string other_text;  // the text of `other`
  std::string message() const;
  bool is_retried() const;  // whether Client::send tries again after it
  friend bool operator==(const TransportError&, const TransportError&) = default;
};

enum class RequestErrorKind { ai, transport, cancelled, refused };

struct RequestError {
  RequestErrorKind kind;
  std::string message;  // "Cancelled.", the refusal, or the AI / transport error's text
  std::optional<AIError> ai;
  std::optional<TransportError> transport;

  static RequestError cancelled() { return {RequestErrorKind::cancelled, "Cancelled.", {}, {}}; }
};

// ---- requests and replies --------------------------------------------------------------

struct JsonRequest {
  std::string url;
  Headers headers;                                   // ("Content-Type", "application/json") first, then the caller's
  std::string body;                                  // compact JSON
  std::optional<std::chrono::milliseconds> timeout;  // replaces the whole-request limit

  static JsonRequest make(std::string url, const json::Value& body, Headers extra = {});
  // The host of the URL for log lines, "?" when there is none.
  std::string host() const;
};

struct Reply {
  std::string body;
  std::optional<std::uint16_t> status;
};

struct RetryPolicy {
  std::chrono::nanoseconds base_delay{std::chrono::milliseconds(300)};
  std::chrono::nanoseconds max_delay{std::chrono::seconds(15)};
  std::uint32_t max_attempts = 2;

  // 408, 429 and 500 to 599 except 501.
  static bool is_retryable_status(std::uint16_t status);
  std::chrono::nanoseconds delay_after_attempt(std::uint32_t attempt,
                                               std::optional<std::string_view> retry_after) const;
  std::chrono::nanoseconds delay_after_attempt_at(std::uint32_t attempt, std::optional<std::string_view> retry_after,
                                                  std::chrono::system_clock::time_point now) const;
  static std::optional<double> retry_after_seconds_at(std::string_view text, std::chrono::system_clock::time_point now);
};

// "15s", "1.5s", "300ms", "0ns": the unit that keeps the number at or above one.
std::string format_delay(std::chrono::nanoseconds delay);

using LogSink = std::function<void(const std::string& line)>;

// The HTTP client of model requests: no proxy, no redirects, 600 s of silence and 900 s
// in all at most (a request's own timeout replaces the latter).
class Client {
 public:
  std::chrono::milliseconds read_timeout{std::chrono::seconds(600)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(900)};

  // Sends with retries. Any status is a Reply; check() turns a bad one into an error.
  [[nodiscard]] std::expected<Reply, RequestError> send(const JsonRequest& request, const RetryPolicy& policy,
                                                        const CancelCheck& cancelled, const LogSink& log) const;

 private:
  struct Exchange;
};

// Refused ("Thinking model requests must stay on this computer. Remote AI endpoints are not
// supported.") unless the URL is http on 127.0.0.1 or [::1] with no user, password or
// fragment.
[[nodiscard]] std::expected<void, RequestError> require_loopback_endpoint(std::string_view url);

// No status or 2xx passes; otherwise the Http error with the body.
[[nodiscard]] std::expected<void, AIError> check(std::optional<std::uint16_t> status, std::string_view body,
                                                 std::string_view provider);
[[nodiscard]] std::expected<json::Value, AIError> json_object(std::string_view body, std::string_view provider);
std::string removing_markdown_fence(std::string_view text);
[[nodiscard]] std::expected<std::string, AIError> json_data_from_model_content(const json::Value& content,
                                                                               std::string_view provider);

// Decodes JSON bytes into a record with its json::decode overload.
template <class T>
[[nodiscard]] std::expected<T, AIError> decode(std::string_view bytes, std::string_view provider,
                                               std::string_view schema_name) {
  T out{};
  auto result = json::read(bytes, out);
  if (!result) {
    return std::unexpected(ai_error::bad_response(
        provider,
        std::string("JSON did not match the ") + std::string(schema_name) + " schema: " + result.error().message));
  }
  return out;
}

// Unicode white space trimmed at both ends (the characters with the White_Space property).
std::string trim_unicode_whitespace(std::string_view text);

// ---- environment with the earlier prefix -------------------------------------------------

// The variable's bytes; when unset and the name begins with QUORBIT_, TALVENMARK_ + rest.
std::optional<std::string> env_var_os(std::string_view name);
// As env_var_os, but a value that is not UTF-8 is an error (no fallback then).
std::expected<std::string, std::string> env_var(std::string_view name);
// The text, or the TALVENMARK_ value when the QUORBIT_ one is unset or not UTF-8.
std::optional<std::string> env_value_with(std::string_view name);

}  // namespace quorbit::core::model
