// The intent policy: what a spoken request authorises a planning model to do, derived
// before the model is asked from the request text, its parsed intent and the candidates
// shown: action types, kinds, how many actions, which colour, which candidates may be
// targets, whether deleting or clearing is allowed, and whether the model must do
// nothing. Written into the prompt as sentences (prompt_lines) and enforced when the
// model's actions are mapped. Pure functions.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/grounding/candidate.h"
#include "core/grounding/grounded_plan.h"
#include "core/intent/request.h"

namespace quorbit::core::planner {

using annotation::AnnotationColor;
using annotation::AnnotationKind;
using geometry::Point;
using grounding::GroundedOperation;
using grounding::GroundingCandidate;

enum class ActionCase { rectangle, segment, label, edit, move, delete_, clear };
std::string_view action_name(ActionCase c);

using IdSet = std::set<std::string>;

struct IntentPolicy {
  std::set<ActionCase> allowed_actions;
  unsigned max_actions = 1;  // 1 to 6
  bool zero_actions = false;
  std::optional<std::string> incomplete_reply;
  std::optional<AnnotationKind> rectangle_kind;  // line stands for underline
  std::optional<AnnotationKind> segment_kind;
  std::optional<AnnotationKind> label_kind;
  std::optional<AnnotationKind> edit_kind;
  std::optional<AnnotationColor> color;
  std::optional<IdSet> rectangle_targets;  // absent: unrestricted; empty: none valid
  std::optional<std::string> rectangle_target;
  std::optional<IdSet> segment_endpoints;
  std::optional<std::pair<std::string, std::string>> segment_pair;
  std::optional<IdSet> label_targets;
  std::optional<std::string> label_target;
  std::optional<std::string> label_text;
  std::optional<IdSet> annotation_targets;
  std::optional<std::string> annotation_target;
  std::optional<IdSet> move_destinations;
  std::optional<std::string> move_destination;
  bool stroke_width_requested = false;
  bool text_requested = false;
  bool font_size_requested = false;
  bool padding_requested = false;

  bool allows(ActionCase c) const { return allowed_actions.contains(c); }
  // The policy as sentences for the model, in a fixed order.
  std::vector<std::string> prompt_lines() const;
};

IntentPolicy intent_policy(std::string_view request, const intent::RequestIntent& intent,
                           const std::vector<GroundingCandidate>& candidates,
                           const std::optional<std::string>& selected_annotation);

std::optional<AnnotationKind> unique_kind(const std::vector<AnnotationKind>& kinds);
std::optional<std::string> preferred_target(const std::vector<GroundingCandidate>& candidates,
                                            const std::optional<IdSet>& filter, std::string_view request,
                                            bool require_rectangle);
std::optional<GroundedOperation> editing_operation(std::string_view annotation_id,
                                                   const std::vector<GroundingCandidate>& candidates,
                                                   std::optional<AnnotationColor> color,
                                                   std::optional<AnnotationKind> kind);
std::optional<GroundedOperation> moving_operation(std::string_view annotation_id, std::string_view destination,
                                                  const std::vector<GroundingCandidate>& candidates);

}  // namespace quorbit::core::planner
