// Planning with the system model through its helper. The system model has a small context
// window, so the grounding scene it is shown shrinks: at most 40 candidates, then 24,
// then 12 — before the call when the prompt's estimate (bytes ÷ 4 of instructions and
// prompt) is over the token budget (3,000, lowered by each overflow), and after the call
// when the helper reports the context window exceeded. The last size is always asked.
//
// Threading: blocks the request's task while the helper runs; takes no admission permit.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/editor/session.h"
#include "core/grounding/candidate.h"
#include "core/planner/route.h"
#include "core/tasks/tasks.h"
#include "desktop/apple_intelligence/bridge.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::apple_planning {

using LogSink = std::function<void(const std::string&)>;
// One model call: the generated payload, or the bridge's error.
using Generate = std::function<std::expected<core::planner::GeneratedPlanPayload, apple_intelligence::Error>(
    std::string_view instructions, std::string_view prompt)>;

// The plan, or the sentence of the failure ("Cancelled.", or the bridge's).
[[nodiscard]] std::expected<core::planner::GroundedPlanResult, std::string> complete(
    const window_shell::AppHandle& app, std::string_view text, const core::editor::PlanningRequest& planning,
    const core::grounding::GroundingScene& scene, const core::CancelFlag& cancel, const LogSink& log);
// The same over any model call (tests give a scripted one).
[[nodiscard]] std::expected<core::planner::GroundedPlanResult, std::string> complete_with(
    const Generate& generate, std::string_view text, const core::editor::PlanningRequest& planning,
    const core::grounding::GroundingScene& scene, const core::CancelFlag& cancel, const LogSink& log);

}  // namespace quorbit::desktop::apple_planning
