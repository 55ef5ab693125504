// The planning commands the editor page calls.
//
//   | command              | arguments          | answer                                  |
//   |----------------------|--------------------|-----------------------------------------|
//   | plan_annotations     | request (async)    | PlanResponse (execute.h)                |
//   | cancel_request       | requestId          | null                                    |
//   | classify_instruction | instruction        | {"action": …[, "number": n]} or {}      |
//   | prepare_reference    | request (async)    | the fixed reference object below        |
//
// prepare_reference answers {"anchors": [], "detail_enabled": false,
// "existing_labels": [], "gestures": [], "needs_vision": false, "regions": [],
// "samples": []}: neither supported thinking model takes reference material.
//
// Threading: cancel_request and classify_instruction run on the main thread and return
// at once; the other two block a task-pool thread.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/planning/request.h"
#include "desktop/planning/state.h"
#include "desktop/records/instruction.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::planning {

// The two thinking models planning runs.
inline constexpr std::string_view kLocalThinkingModel = "local/gemma-4-E2B-it";
inline constexpr std::string_view kSystemModel = "apple-intelligence";

// Nothing for the two supported thinking models; otherwise the sentence naming them.
[[nodiscard]] std::expected<void, std::string> require_local_thinking_model(std::string_view model);

std::expected<json::Value, std::string> cancel_request(const window_shell::AppHandle& app, const std::string& window,
                                                       const std::string& request_id);
std::expected<json::Value, std::string> prepare_reference(const window_shell::AppHandle& app,
                                                          const PlanRequest& request);

}  // namespace quorbit::desktop::planning
