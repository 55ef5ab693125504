// A scripted system model for the helper's tests. It is built only into the test
// program quorbit-apple-intelligence-scripted, never into the shipped helper.
//
// Script (JSON file; every key optional):
//   availability             "available" (default) | "device_not_eligible" | "not_enabled" |
//                            "model_not_ready" | "unavailable_other"
//   supports_locale          bool, default true
//   content                  generated content returned by guided turns
//   text                     text returned by free-text turns
//   error                    "context_window_exceeded" | "assets_unavailable" |
//                            "unsupported_language" | "generation_failed" | "other_failure"
//   cancel_while_generating  bool: raise the cancellation during the turn, then answer
//   log                      path: rewritten after every event with
//                            {"prewarmed", "released", "calls": [{instructions, prompt,
//                             maximum_response_tokens, include_schema_in_prompt, schema?}]}
#pragma once

#include <string>

#include "helpers/apple-intelligence/system_model.h"

namespace quorbit::helpers::apple_intelligence {

class ScriptedSystemModel final : public SystemModel {
 public:
  explicit ScriptedSystemModel(core::json::Value script) : script_(std::move(script)) {}

  Availability availability() override;
  bool supports_current_locale() override;
  void prewarm() override;
  void release_prewarmed() override;
  ModelResult<std::string> respond_text(std::string_view instructions, std::string_view prompt,
                                        const GenerationOptions& options) override;
  ModelResult<core::json::Value> respond_guided(std::string_view instructions, std::string_view prompt,
                                                const schema::Node& schema, const GenerationOptions& options) override;

 private:
  void record(core::json::Value call);
  void write_log();
  std::optional<ModelError> scripted_error();

  core::json::Value script_;
  core::json::Value log_ =
      core::json::Value{{"prewarmed", false}, {"released", false}, {"calls", core::json::Value::array()}};
};

}  // namespace quorbit::helpers::apple_intelligence
