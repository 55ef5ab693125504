// The planning commands. See commands.h.
#include "desktop/planning/commands.h"

#include <algorithm>
#include <variant>

#include "core/intent/request.h"
#include "core/intent/vocabulary.h"
#include "core/settings/state.h"

namespace quorbit::desktop::planning {

namespace {

json::Value action(std::string_view name) {
  json::Value out = json::Value::object();
  out["action"] = std::string(name);
  return out;
}

bool is_redo(const std::string& instruction) {
  auto words = core::intent::vocabulary::ordered_words(instruction);
  if (std::find(words.begin(), words.end(), "redo") == words.end()) return false;
  return std::all_of(words.begin(), words.end(),
                     [](const std::string& w) { return w == "it" || w == "please" || w == "redo" || w == "that"; });
}

}  // namespace

std::expected<void, std::string> require_local_thinking_model(std::string_view model) {
  if (model == kLocalThinkingModel || model == kSystemModel) return {};
  return std::unexpected(std::string(
      "Choose Gemma or Apple Intelligence in Settings → Models. Quorbit only runs thinking models on your computer."));
}

std::expected<json::Value, std::string> cancel_request(const AppHandle& app, const std::string& window,
                                                       const std::string& request_id) {
  auto state = app.try_state<PlanningState>();
  if (!state) return std::unexpected(std::string("Requests are unavailable."));
  state->cancel_request(window, request_id);
  return json::Value(nullptr);
}

json::Value classify_instruction(const std::string& instruction) {
  using core::intent::CancelTarget;
  using core::intent::LocalCommand;
  if (instruction.size() > kMaxInstructionBytes) return json::Value::object();
  auto intent = core::intent::RequestIntent::classify(instruction);
  if (intent.parsed_local_command) {
    const auto& command = intent.parsed_local_command->command;
    if (std::holds_alternative<LocalCommand::Undo>(command)) return action("undo");
    if (const auto* cancel = std::get_if<LocalCommand::Cancel>(&command)) {
      switch (cancel->target.kind) {
        case CancelTarget::Kind::Latest:
          return action("cancel_latest");
        case CancelTarget::Kind::Oldest:
          return action("cancel_oldest");
        case CancelTarget::Kind::All:
          return action("cancel_all");
        case CancelTarget::Kind::Request: {
          auto out = action("cancel_number");
          out["number"] = cancel->target.request;
          return out;
        }
      }
    }
  }
  if (is_redo(instruction)) return action("redo");
  return json::Value::object();
}

std::expected<json::Value, std::string> prepare_reference(const AppHandle& app, const PlanRequest& request) {
  if (auto valid = validate_request(request); !valid) return std::unexpected(valid.error());
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string("Settings are unavailable."));
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  if (auto model = require_local_thinking_model(snapshot->vision_model); !model) return std::unexpected(model.error());
  json::Value out = json::Value::object();
  for (const char* key :
       {"anchors", "detail_enabled", "existing_labels", "gestures", "needs_vision", "regions", "samples"})
    out[key] = json::Value::array();
  out["detail_enabled"] = false;
  out["needs_vision"] = false;
  return out;
}

}  // namespace quorbit::desktop::planning
