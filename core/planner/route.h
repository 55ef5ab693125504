// The local-model route of one spoken editing request: prepare the chat request (system
// message = planner instructions + output block; user message = prompt + policy
// reminder; response format "annotation_plan" with the plan schema), have the model
// answer through the PlanModel interface (the chat-completions client implements it),
// read the untrusted reply into a plan mapped onto the visible candidates, and resolve it
// into annotations. Every failure is a sentence; a failed plan changes nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/annotation/plan.h"
#include "core/grounding/grounded_plan.h"
#include "core/intent/request.h"
#include "core/planner/map.h"
#include "core/planner/policy.h"

namespace quorbit::core::planner {

inline constexpr std::string_view kLocalProvider = "Local Model";
inline constexpr std::string_view kResponseFormatName = "annotation_plan";

struct PlanRequestError {
  enum class Kind { Transport, BadResponse };
  Kind kind = Kind::BadResponse;
  std::string message;  // the user's sentence
  friend bool operator==(const PlanRequestError&, const PlanRequestError&) = default;
};

// One chat request to a planning model.
struct PlanChatRequest {
  std::string system;
  std::string user;
  std::string response_format_name;  // "annotation_plan"
  std::string schema;                // the plan JSON Schema text
};

// The model behind the route. complete() returns the message content (the plan JSON text)
// or a transport sentence. Called on the planning worker thread.
class PlanModel {
 public:
  virtual ~PlanModel() = default;
  virtual std::expected<std::string, PlanRequestError> complete(const PlanChatRequest& request) = 0;
};

struct PreparedLocalPlan {
  PlanChatRequest request;
  grounding::GroundingScene scene;  // only the candidates shown to the model
  IntentPolicy policy;
};

struct GroundedPlanResult {
  GroundedPlan plan;
  PlannerDiagnostics diagnostics;
  std::string model;
  std::string provider = std::string(kLocalProvider);

  // The annotations on the image, or the bad-response sentence of a plan that cannot be placed.
  std::expected<annotation::AnnotationPlan, PlanRequestError> resolve(
      const grounding::GroundingScene& scene, const grounding::GroundingPlatform& platform) const;
};

PreparedLocalPlan prepare_local(std::string_view request, const intent::RequestIntent& intent,
                                const grounding::GroundingScene& scene, const std::optional<std::string>& selected);
// Reads the model's message content (untrusted) and maps it onto the prepared scene.
std::expected<GroundedPlanResult, PlanRequestError> decode_grounded(const PreparedLocalPlan& prepared,
                                                                    std::string_view content, std::string_view model);
std::expected<GroundedPlanResult, PlanRequestError> complete(const PreparedLocalPlan& prepared, PlanModel& planner,
                                                             std::string_view model);

}  // namespace quorbit::core::planner
