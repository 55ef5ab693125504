// The planning commands. See commands.h.
#include "desktop/planning/commands.h"

#include "core/settings/state.h"

namespace quorbit::desktop::planning {

// The match is exact, and an empty name is refused too. plan_with_model relies on that to fetch
// this sentence by passing an empty string.
std::expected<void, std::string> require_local_thinking_model(std::string_view model) {
  if (model == kLocalThinkingModel || model == kSystemModel) return {};
  return std::unexpected(std::string(
      "Choose Gemma or Apple Intelligence in Settings → Models. Quorbit only runs thinking models on your computer."));
}

std::expected<json::Value, std::string> cancel_request(const window_shell::AppHandle& app, const std::string& window,
                                                       const std::string& request_id) {
  auto state = app.try_state<PlanningState>();
  if (!state) return std::unexpected(std::string("Requests are unavailable."));
  state->cancel_request(window, request_id);
  // The answer is null whether or not the id belonged to a running request.
  return json::Value(nullptr);
}

// The answer is fixed, yet the request, the settings and the chosen model are still checked, so an
// unsupported model is reported here as it is when planning.
std::expected<json::Value, std::string> prepare_reference(const window_shell::AppHandle& app,
                                                          const PlanRequest& request) {
  if (auto valid = validate_request(request); !valid) return std::unexpected(valid.error());
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string("Settings are unavailable."));
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  if (auto model = require_local_thinking_model(snapshot->vision_model); !model) return std::unexpected(model.error());
  json::Value out = json::Value::object();
  // Every key starts as an empty array; the two flags among them are overwritten with false just
  // below.
  for (const char* key :
       {"anchors", "detail_enabled", "existing_labels", "gestures", "needs_vision", "regions", "samples"})
    out[key] = json::Value::array();
  out["detail_enabled"] = false;
  out["needs_vision"] = false;
  return out;
}

}  // namespace quorbit::desktop::planning
