// Plan mapping and validation: a model's plan is advice. map() checks every action
// against what the request authorised (the IntentPolicy) and against the candidates that
// exist, corrects it where the request is explicit, drops it with a recorded reason where
// it is not allowed, completes it with actions the request demands but the model left
// out, cuts it to the action limit and decides the reply. It never fails. Pure.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/grounding/grounded_plan.h"
#include "core/planner/generated_plan.h"
#include "core/planner/policy.h"

namespace quorbit::core::planner {

using grounding::GroundedPlan;

struct PlannerDiagnostics {
  GroundedPlan generated;              // the model's actions alone, before additions, cut and reply
  std::vector<std::string> notes;      // one per suppression or correction
  std::vector<std::string> additions;  // what the local policy added
  std::size_t generated_actions = 0;   // resolved actions given to map
};

std::pair<GroundedPlan, PlannerDiagnostics> map(const GeneratedPlan& plan, const grounding::GroundingScene& scene,
                                                const IntentPolicy& policy);

}  // namespace quorbit::core::planner
