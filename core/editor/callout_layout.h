// The label and leader of a callout beside its outline, shared by spoken callouts and by
// plan application. Pure apart from the platform's text measuring.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/grounding/platform.h"

namespace quorbit::core::editor {

struct CalloutLabel {
  annotation::Annotation label;                  // text anchored at the label box's top-left
  std::optional<annotation::Annotation> leader;  // arrow from the label to the outline, when there is room
};

CalloutLabel compose_callout_label(const annotation::Annotation& outline, const std::string& text,
                                   const std::optional<geometry::Point>& hint,
                                   const std::vector<geometry::Rect>& obstacles, double width, double height,
                                   const grounding::GroundingPlatform& platform);

}  // namespace quorbit::core::editor
