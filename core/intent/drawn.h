// Drawings made with the pointer while speaking: what a short request asks to do with
// the one lasso or stroke of the trail ("circle this", "blur this", "underline this"),
// and requests to draw the recorded path itself ("draw this", "sketch it in red").
// Pure functions.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/annotation/trail.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

using annotation::Annotation;
using annotation::AnnotationColor;
using annotation::AnnotationGeometry;

enum class DrawnAction { Circle, Box, Blur, Hide, Highlight, Underline };

// The rectangle or segment the action takes from the trail's one lasso or stroke.
std::optional<AnnotationGeometry> drawn_geometry(DrawnAction action, const trail::TrailAnalysis& trail, double width,
                                                 double height);

struct FreehandIntent {
  AnnotationColor color = AnnotationColor::red;

  static std::optional<FreehandIntent> parse(std::string_view request);
  // From the request's ordered words and the kinds it names
  // (vocabulary::kinds_treating_circle_as_freehand with the circle flag off).
  static std::optional<FreehandIntent> parse_words(const std::vector<std::string>& words,
                                                   const std::vector<annotation::AnnotationKind>& kinds);
  // A freehand stroke traced from the samples, or the sentence saying why not.
  std::expected<Annotation, std::string> annotation(const std::vector<trail::TrailSample>& samples, double width,
                                                    double height) const;
  friend bool operator==(const FreehandIntent&, const FreehandIntent&) = default;
};

}  // namespace quorbit::core::intent
