// The chat-completions client of the local model server; see chat.h.
#include "core/model/chat.h"

#include <cmath>

#include <fmt/format.h>

#include "core/model/pricing.h"
#include "core/process/process.h"

namespace quorbit::core::model {

namespace {

// Builds the JSON request for one chat completion and reads the plan back out of the reply.
// request() wraps the text from request_body(), which serialises request_payload() and then pastes
// the schema over its placeholder. On the way back, plan_json() and raw_response_diagnostics()
// both go through message_content() and finished_by_length(), which share first_choice(), so they
// agree on what counts as a usable reply. Nothing is kept between calls.
double float_field(const json::Value* value) {
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// choices[0] when it is an object holding an object "message".
const json::Value* first_choice(const json::Value& reply) {
  const auto* choices = json::member(reply, "choices");
  // The emptiness check has to come before the [0] below, which does no bounds check of its own.
  if (choices == nullptr || !choices->is_array() || choices->empty()) return nullptr;
  const auto& first = (*choices)[0];
  const auto* message = json::member(first, "message");
  if (message == nullptr || !message->is_object()) return nullptr;
  // Points into `reply`, so the result is valid only while the caller keeps that object alive and
  // unchanged.
  return &first;
}

// Checks that the content is present but not its type, so a caller may receive something other
// than a string; raw_response_diagnostics() tests for that itself.
std::expected<const json::Value*, AIError> message_content(const json::Value& reply) {
  const auto* choice = first_choice(reply);
  if (choice == nullptr)
    return std::unexpected(ai_error::bad_response(local_client::provider, "no choices[0].message"));
  const auto* content = json::member((*choice)["message"], "content");
  if (content == nullptr) {
    return std::unexpected(ai_error::bad_response(local_client::provider, "no choices[0].message.content"));
  }
  return content;
}

// A missing or non-string finish_reason gives false, so such a reply is treated as complete.
bool finished_by_length(const json::Value& reply) {
  const auto* choice = first_choice(reply);
  const auto* reason = choice == nullptr ? nullptr : json::member(*choice, "finish_reason");
  return reason != nullptr && reason->is_string() && reason->get<std::string>() == "length";
}

std::string first_scalars(std::string_view text, std::size_t limit) {
  std::size_t count = 0, i = 0;
  while (i < text.size() && count < limit) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence, so the cut never falls inside a
    // character of valid text: with limit 1, "é1" has lead byte 0xC3, i moves to 2 and "é" is
    // returned whole.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

// nullopt means the server sent no timings object; an object that lacks a millisecond field still
// yields a result, with 0 there, and summary() then omits that rate.
std::optional<InferenceTimings> InferenceTimings::from_llama_timings(const json::Value* timings) {
  if (timings == nullptr || !timings->is_object()) return std::nullopt;
  InferenceTimings out;
  out.prompt_tokens = int_field(json::member(*timings, "prompt_n"));
  out.prompt_ms = float_field(json::member(*timings, "prompt_ms"));
  out.cached_tokens = int_field(json::member(*timings, "cache_n"));
  out.generated_tokens = int_field(json::member(*timings, "predicted_n"));
  out.generated_ms = float_field(json::member(*timings, "predicted_ms"));
  return out;
}

std::string InferenceTimings::summary() const {
  std::string out = fmt::format("prompt {} tok", prompt_tokens + cached_tokens);
  if (cached_tokens > 0) out += fmt::format(", {} cached", cached_tokens);
  // The rate counts only the tokens processed, not the cached ones that took no such work. With
  // prompt_n 200, cache_n 1000 and prompt_ms 400 the text is "prompt 1200 tok, 1000 cached, 500
  // tok/s". The test for a positive time also prevents a division by zero.
  if (prompt_ms > 0) out += fmt::format(", {:.0f} tok/s", static_cast<double>(prompt_tokens) / (prompt_ms / 1000));
  out += fmt::format(", gen {} tok", generated_tokens);
  if (generated_ms > 0) {
    out += fmt::format(", {:.1f} tok/s", static_cast<double>(generated_tokens) / (generated_ms / 1000));
  }
  return out;
}

namespace local_client {

// Removes all trailing slashes, so a base URL gives the same result with none, one or several.
std::string completions_url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + "/v1/chat/completions";
}

json::Value request_payload(std::string_view system_prompt, std::string_view user_prompt,
                            std::string_view schema_name) {
  json::Value system = json::Value::object();
  system["content"] = system_prompt;
  system["role"] = "system";
  json::Value user = json::Value::object();
  user["content"] = user_prompt;
  user["role"] = "user";
  json::Value schema = json::Value::object();
  schema["name"] = schema_name;
  // Only a marker: request_body() swaps in the real schema after serialising, so the caller's
  // schema text is sent exactly as written, without being parsed here.
  schema["schema"] = schema_placeholder;
  schema["strict"] = true;
  json::Value format = json::Value::object();
  format["json_schema"] = std::move(schema);
  format["type"] = "json_schema";

  json::Value body = json::Value::object();
  body["cache_prompt"] = true;
  body["chat_template_kwargs"] = json::Value{{"enable_thinking", false}};
  // A reply that reaches this limit ends with finish_reason "length", which plan_json() reports as
  // an error instead of decoding half a plan.
  body["max_tokens"] = 640;
  body["messages"] = json::Value::array({std::move(system), std::move(user)});
  body["response_format"] = std::move(format);
  body["temperature"] = 0;
  return body;
}

std::expected<std::string, AIError> request_body(std::string_view system_prompt, std::string_view user_prompt,
                                                 std::string_view schema_name, std::string_view schema_json) {
  std::string text;
  // dump() can throw while encoding the strings; the exception becomes an error value here, so
  // callers handle one kind of failure.
  try {
    text = request_payload(system_prompt, user_prompt, schema_name).dump();
  } catch (const json::Value::exception&) {
    return std::unexpected(ai_error::bad_response(provider, "could not encode the request"));
  }
  // The quotes are part of the match so that an object replaces a string: with the schema
  // {"type":"object"}, the member becomes "schema":{"type":"object"}. schema_json must itself be
  // valid JSON, as nothing checks the text after this step.
  std::string quoted = "\"" + std::string(schema_placeholder) + "\"";
  if (auto at = text.find(quoted); at != std::string::npos) text.replace(at, quoted.size(), schema_json);
  return text;
}

std::expected<JsonRequest, AIError> request(std::string_view base_url, std::string_view system_prompt,
                                            std::string_view user_prompt, std::string_view schema_name,
                                            std::string_view schema_json, const Headers& extra) {
  auto body = request_body(system_prompt, user_prompt, schema_name, schema_json);
  if (!body) return std::unexpected(body.error());
  JsonRequest out;
  out.url = completions_url(base_url);
  out.headers.emplace_back("Content-Type", "application/json");
  out.headers.insert(out.headers.end(), extra.begin(), extra.end());
  out.body = std::move(*body);
  out.timeout = std::chrono::seconds(120);
  return out;
}

std::expected<std::string, AIError> plan_json(const json::Value& reply) {
  auto content = message_content(reply);
  if (!content) return std::unexpected(content.error());
  // Tested before decoding, because JSON that stops midway would otherwise surface as a malformed
  // plan and hide the real cause.
  if (finished_by_length(reply)) {
    const auto* usage = json::member(reply, "usage");
    auto prompt = int_field(usage != nullptr ? json::member(*usage, "prompt_tokens") : nullptr);
    auto completion = int_field(usage != nullptr ? json::member(*usage, "completion_tokens") : nullptr);
    return std::unexpected(ai_error::bad_response(
        provider, fmt::format("the reply was cut off after {} tokens on a {}-token prompt. The server's per-slot "
                              "context is too small for this screen; lasso a smaller area or raise -c.",
                              completion, prompt)));
  }
  return json_data_from_model_content(**content, provider);
}

std::string flattened_for_log(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  // Ends the current line: a line that is empty after trimming is dropped, so blank lines leave no
  // double spaces in the output.
  auto flush = [&] {
    std::string trimmed = trim_unicode_whitespace(current);
    if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // "\r\n" needs no special case: '\r' ends the line and '\n' then ends an empty one, which is
    // dropped. "a\r\n\nb" becomes "a b".
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      flush();
      ++i;
    } else if (text.substr(i).starts_with("\xC2\x85") || text.substr(i).starts_with("\xE2\x80\xA8") ||
               text.substr(i).starts_with("\xE2\x80\xA9")) {
      flush();
      // Skips the whole separator, two bytes for U+0085 and three for U+2028 or U+2029; a shorter
      // step would leave stray bytes at the start of the next line.
      i += c == 0xC2 ? 2 : 3;
    } else {
      current += text[i++];
    }
  }
  // The last line usually has no separator after it and would be lost without this.
  if (!current.empty()) flush();
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i > 0 ? " " : "") + pieces[i];
  return out;
}

std::optional<RawResponseDiagnostics> raw_response_diagnostics(const json::Value& reply) {
  auto content = message_content(reply);
  if (!content || finished_by_length(reply)) return std::nullopt;
  // first_choice() cannot be null here, since message_content() has already succeeded on the same
  // reply.
  const auto* reason = json::member(*first_choice(reply), "finish_reason");
  std::string finish = reason != nullptr && reason->is_string() ? reason->get<std::string>() : "?";
  RawResponseDiagnostics out;
  out.content = (*content)->is_string() ? (*content)->get<std::string>() : json::to_compact(**content);
  // Flattened first and then cut to 4000 characters, so the limit applies to the text as logged;
  // out.content keeps the full original.
  out.finish_line = fmt::format("Local model finish_reason={} content={}", finish,
                                first_scalars(flattened_for_log(out.content), 4000));
  // The raw line is set only when a plan can be extracted and replacing invalid UTF-8 changes
  // nothing, that is, when the plan is valid UTF-8. Unlike the finish line, it is not shortened.
  if (auto plan = plan_json(reply); plan && process::replace_invalid_utf8(*plan) == *plan) {
    out.raw_line = "Local model raw: " + flattened_for_log(*plan);
  }
  return out;
}

}  // namespace local_client

}  // namespace quorbit::core::model
