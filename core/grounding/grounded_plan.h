// A plan in grounded form names places only by candidate identifiers of the scene; this
// module holds that form and resolves it against the scene into annotations: rectangles
// padded and kept inside the image, segments between endpoints, labels placed and sized
// to fit. A plan that names an unknown identifier or cannot be placed fails as a whole
// with one of four sentences, and nothing is changed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/annotation/plan.h"
#include "core/grounding/candidate.h"
#include "core/grounding/platform.h"

namespace quorbit::core::grounding {

struct GroundedOperation {
  AnnotationKind kind = AnnotationKind::box;
  AnnotationColor color = AnnotationColor::red;
  std::optional<std::string> replaces;  // existing annotation this one takes the place of
  std::optional<std::string> target;    // candidate the annotation is placed on
  std::optional<std::string> from;      // segment start candidate
  std::optional<std::string> to;        // segment end candidate
  std::optional<std::string> text;
  double stroke_width = 4;
  std::optional<double> font_size;
  double padding = 0;  // pixels around a rectangle target

  std::string short_description() const;
  friend bool operator==(const GroundedOperation&, const GroundedOperation&) = default;
};

struct GroundedPlan {
  std::string reply;
  std::vector<std::string> deletions;
  std::vector<GroundedOperation> operations;
  bool clear = false;
  friend bool operator==(const GroundedPlan&, const GroundedPlan&) = default;
};

struct GroundedPlanError {
  enum class Kind { UnknownTarget, NoRectangularBounds, MissingEndpoints, NoPosition };
  Kind kind;
  std::string value;  // the identifier, or the kind's wire name

  std::string message() const;
  friend bool operator==(const GroundedPlanError&, const GroundedPlanError&) = default;
};

namespace grounded_plan {
std::expected<annotation::AnnotationPlan, GroundedPlanError> resolve(const GroundedPlan& plan,
                                                                     const GroundingScene& scene,
                                                                     const GroundingPlatform& platform);
std::expected<annotation::Annotation, GroundedPlanError> annotation_for(const GroundedOperation& operation,
                                                                        const GroundingScene& scene,
                                                                        const GroundingPlatform& platform);
bool is_annotation(const GroundingScene& scene, std::string_view id);
double clamped_padding(double padding);
// rect grown by padding and cut to the image; the null rectangle when nothing is left.
Rect padded_within_image(const Rect& rect, const GroundingScene& scene, double padding);
}  // namespace grounded_plan

}  // namespace quorbit::core::grounding
