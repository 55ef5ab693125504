// The local-model route; see route.h.
#include "core/planner/route.h"

#include <fmt/format.h>

#include "core/planner/generated_plan.h"
#include "core/planner/prompt.h"
#include "core/planner/texts.h"

namespace quorbit::core::planner {

namespace {

// Runs one request through the local model: prepare_local builds the chat request, the policy and
// the reduced scene, complete sends the request, decode_grounded reads and maps the reply, and
// resolve places the plan on the image. The PreparedLocalPlan must be kept between sending and
// decoding, because replies are mapped against its scene and policy. Failures travel as
// PlanRequestError values.
std::unexpected<PlanRequestError> bad_response(std::string detail) {
  return std::unexpected(PlanRequestError{
      PlanRequestError::Kind::BadResponse,
      fmt::format("{} returned an {} plan that could not be read: {}.", kLocalProvider, kResponseFormatName, detail)});
}

}  // namespace

PreparedLocalPlan prepare_local(std::string_view request, const intent::RequestIntent& intent,
                                const grounding::GroundingScene& scene, const std::optional<std::string>& selected) {
  PreparedLocalPlan prepared;
  const auto visible = visible_candidates(request, scene, selected, 40);
  // Derived from the visible candidates, not the full scene, so a target it names is one the model
  // was shown; it must exist before the prompt is built, which prints its lines.
  prepared.policy = intent_policy(request, intent, visible, selected);
  prepared.request.user = prompt(request, visible, selected, &prepared.policy) +
                          policy_reminder(prepared.policy.prompt_lines(), request.find("[P") != std::string_view::npos);
  prepared.request.system = std::string(model_instructions()) + std::string(local_output_instructions());
  prepared.request.response_format_name = std::string(kResponseFormatName);
  prepared.request.schema = std::string(json_text());
  // Replies are mapped against this reduced scene, so an id left out here is not there for map to
  // find.
  prepared.scene.candidates = visible;
  prepared.scene.width = scene.width;
  prepared.scene.height = scene.height;
  prepared.scene.accessibility_available = scene.accessibility_available;
  return prepared;
}

// Unparsable JSON, a non-object and an unreadable payload fail the whole reply; single rejected
// actions only end up as notes.
std::expected<GroundedPlanResult, PlanRequestError> decode_grounded(const PreparedLocalPlan& prepared,
                                                                    std::string_view content, std::string_view model) {
  const auto value = json::parse(content);
  if (!value) return bad_response(value.error().message);
  if (!value->is_object()) return bad_response("expected a JSON object");
  const auto payload = read_payload(*value);
  if (!payload) return bad_response(payload.error().message);
  const GeneratedPlan generated = resolved(*payload);
  auto [plan, diagnostics] = map(generated, prepared.scene, prepared.policy);
  // Rejections happened before mapping, so their notes go first, and adding them to the count
  // includes actions that map never saw.
  diagnostics.notes.insert(diagnostics.notes.begin(), generated.rejected.begin(), generated.rejected.end());
  diagnostics.generated_actions += generated.rejected.size();
  GroundedPlanResult result;
  result.plan = std::move(plan);
  result.diagnostics = std::move(diagnostics);
  result.model = std::string(model);
  return result;
}

std::expected<GroundedPlanResult, PlanRequestError> complete(const PreparedLocalPlan& prepared, PlanModel& planner,
                                                             std::string_view model) {
  auto content = planner.complete(prepared.request);
  // Transport errors pass through unchanged, without the bad-response wording.
  if (!content) return std::unexpected(content.error());
  return decode_grounded(prepared, *content, model);
}

std::expected<annotation::AnnotationPlan, PlanRequestError> GroundedPlanResult::resolve(
    const grounding::GroundingScene& scene, const grounding::GroundingPlatform& platform) const {
  auto resolved_plan = grounding::grounded_plan::resolve(plan, scene, platform);
  if (!resolved_plan) {
    return std::unexpected(PlanRequestError{PlanRequestError::Kind::BadResponse, resolved_plan.error().message()});
  }
  return *resolved_plan;
}

}  // namespace quorbit::core::planner
