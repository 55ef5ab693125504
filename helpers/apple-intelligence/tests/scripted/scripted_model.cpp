// The scripted system model of the helper's tests; see scripted_model.h.
#include "scripted_model.h"

#include <fstream>

namespace quorbit::helpers::apple_intelligence {

using core::json::Value;

// Answers each model call from the parsed script, so a test decides what the helper sees without a
// real model. A turn first passes through record, which adds the call to the log and may raise the
// cancellation, then through scripted_error, and yields its scripted answer only when no error is
// set. The prewarm and release events share the same log, and write_log saves it after every
// change.
Availability ScriptedSystemModel::availability() {
  std::string word = script_.value("availability", "available");
  if (word == "device_not_eligible") return Availability::device_not_eligible;
  if (word == "not_enabled") return Availability::not_enabled;
  if (word == "model_not_ready") return Availability::model_not_ready;
  if (word == "unavailable_other") return Availability::unavailable_other;
  // The fallback also takes in words that match none of the branches, so a misspelt value reads as
  // an available model.
  return Availability::available;
}

bool ScriptedSystemModel::supports_current_locale() { return script_.value("supports_locale", true); }

void ScriptedSystemModel::prewarm() {
  // The flag is set and never reset: the log tells that a prewarm happened, not how often or
  // whether it came before the release.
  log_["prewarmed"] = true;
  write_log();
}

void ScriptedSystemModel::release_prewarmed() {
  log_["released"] = true;
  write_log();
}

void ScriptedSystemModel::write_log() {
  // Without a "log" key the events are still gathered in memory, but no file is touched.
  if (!script_.contains("log")) return;
  std::ofstream out(script_["log"].get<std::string>(), std::ios::trunc);
  out << core::json::to_pretty(log_);
}

void ScriptedSystemModel::record(Value call) {
  log_["calls"].push_back(std::move(call));
  write_log();
  // Raised only after the call is in the log, and the turn goes on to answer, so the caller meets
  // a result that arrives with the cancellation already set.
  if (script_.value("cancel_while_generating", false)) cancellation().store(true);
}

std::optional<ModelError> ScriptedSystemModel::scripted_error() {
  if (!script_.contains("error")) return std::nullopt;
  std::string word = script_["error"].get<std::string>();
  using K = ModelError::Kind;
  // "other_failure" matches no branch below and keeps this default, as does an unknown word; the
  // message still carries the word, as in "scripted other_failure".
  K kind = K::other_failure;
  if (word == "context_window_exceeded") kind = K::context_window_exceeded;
  if (word == "assets_unavailable") kind = K::assets_unavailable;
  if (word == "unsupported_language") kind = K::unsupported_language;
  if (word == "generation_failed") kind = K::generation_failed;
  return ModelError{kind, "scripted " + word};
}

ModelResult<std::string> ScriptedSystemModel::respond_text(std::string_view instructions, std::string_view prompt,
                                                           const GenerationOptions& options) {
  record(Value{{"instructions", instructions},
               {"prompt", prompt},
               {"maximum_response_tokens", options.maximum_response_tokens},
               {"include_schema_in_prompt", options.include_schema_in_prompt}});
  // Checked after recording, so a turn that fails still shows up in the log.
  if (auto error = scripted_error()) return std::unexpected(*error);
  return script_.value("text", "");
}

ModelResult<Value> ScriptedSystemModel::respond_guided(std::string_view instructions, std::string_view prompt,
                                                       const schema::Node& schema, const GenerationOptions& options) {
  record(Value{{"instructions", instructions},
               {"prompt", prompt},
               {"maximum_response_tokens", options.maximum_response_tokens},
               {"include_schema_in_prompt", options.include_schema_in_prompt},
               {"schema", schema::to_json(schema)}});
  if (auto error = scripted_error()) return std::unexpected(*error);
  // The content is returned as scripted, without being checked against the schema, so a test can
  // also feed a mismatching answer. A missing key gives a null value.
  return script_.value("content", Value());
}

}  // namespace quorbit::helpers::apple_intelligence
