// The chat-completions request that asks the local model server for an annotation
// plan, and the reading of its reply: the plan's JSON, the token usage and the server's
// timing figures.
//
// Request body (compact JSON, keys in ascending order):
//
//   | key                    | value                                                      |
//   |------------------------|------------------------------------------------------------|
//   | "cache_prompt"         | true                                                       |
//   | "chat_template_kwargs" | {"enable_thinking": false}                                 |
//   | "max_tokens"           | 640                                                        |
//   | "messages"             | [{"content": system, "role": "system"},                    |
//   |                        |  {"content": user, "role": "user"}]                        |
//   | "response_format"      | {"json_schema": {"name", "schema", "strict": true},        |
//   |                        |  "type": "json_schema"}                                    |
//   | "temperature"          | 0                                                          |
//
// The schema is first the string "__ANNOTATION_PLAN_SCHEMA__"; in the written text that
// string, quotes included, is replaced once by the schema's own JSON text.
//
// Reply members read: choices[0].message.content, choices[0].finish_reason, usage,
// timings {prompt_n, prompt_ms, cache_n, predicted_n, predicted_ms}.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/model/transport.h"

namespace quorbit::core::model {

struct InferenceTimings {
  std::uint64_t prompt_tokens = 0;     // "prompt_n": prompt tokens processed
  double prompt_ms = 0;                // "prompt_ms"
  std::uint64_t cached_tokens = 0;     // "cache_n": prompt tokens reused from the cache
  std::uint64_t generated_tokens = 0;  // "predicted_n"
  double generated_ms = 0;             // "predicted_ms"

  static std::optional<InferenceTimings> from_llama_timings(const json::Value* timings);
  // "prompt 1200 tok, 1000 cached, 450 tok/s, gen 85 tok, 31.4 tok/s"
  std::string summary() const;
  friend bool operator==(const InferenceTimings&, const InferenceTimings&) = default;
};

struct RawResponseDiagnostics {
  std::string content;
  std::string finish_line;              // "Local model finish_reason={} content={}"
  std::optional<std::string> raw_line;  // "Local model raw: {}"
};

namespace local_client {

inline constexpr std::string_view provider = "Local Model";
inline constexpr std::string_view schema_placeholder = "__ANNOTATION_PLAN_SCHEMA__";

std::string completions_url(std::string_view base_url);
json::Value request_payload(std::string_view system_prompt, std::string_view user_prompt, std::string_view schema_name);
[[nodiscard]] std::expected<std::string, AIError> request_body(std::string_view system_prompt,
                                                               std::string_view user_prompt,
                                                               std::string_view schema_name,
                                                               std::string_view schema_json);
// A JsonRequest with a 120 s limit, ready for Client::send; `extra` headers follow the
// content type (the server's key: ModelRuntime::request_headers).
[[nodiscard]] std::expected<JsonRequest, AIError> request(std::string_view base_url, std::string_view system_prompt,
                                                          std::string_view user_prompt, std::string_view schema_name,
                                                          std::string_view schema_json, const Headers& extra = {});
// The plan's JSON text from a reply object.
[[nodiscard]] std::expected<std::string, AIError> plan_json(const json::Value& reply);
std::optional<RawResponseDiagnostics> raw_response_diagnostics(const json::Value& reply);
std::string flattened_for_log(std::string_view text);

template <class T>
[[nodiscard]] std::expected<T, AIError> decode_plan_payload(const json::Value& reply, std::string_view schema_name) {
  auto bytes = plan_json(reply);
  if (!bytes) return std::unexpected(bytes.error());
  return decode<T>(*bytes, provider, schema_name);
}

}  // namespace local_client

}  // namespace quorbit::core::model
