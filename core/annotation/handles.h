// Where annotations lie as drawn: the distance from a point to an annotation, drawn
// bounds, the hit test under the pointer, and moving and resizing any kind.
//
// Text sizes depend on the editor's font, so the operations that may meet a text take a
// TextMeasurer; zoom is the view's zoom factor (1 for image pixels), by which minimum
// on-screen sizes are divided.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::annotation {

// Measures a text in the editor's text font. Implementations must be safe to call from
// the thread that runs the hit test.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual Size measure(std::string_view text, double font_size) const = 0;
};

// A measurer for tests and for callers without fonts: 0.6 em per character, 1.2 em high.
class ApproximateTextMeasurer final : public TextMeasurer {
 public:
  Size measure(std::string_view text, double font_size) const override;
};

// The distance from p to the annotation as drawn; nullopt when it cannot be located.
std::optional<double> distance_to(const Annotation& a, const TextMeasurer& measurer, const Point& p, double zoom);

}  // namespace quorbit::core::annotation

namespace quorbit::core::annotation::handles {

std::optional<Rect> visual_bounds(const Annotation& a, const TextMeasurer& measurer, double zoom);
std::optional<Rect> segment_bounds(const Annotation& a);
std::optional<Rect> bounds_of(const std::vector<Point>& points, double stroke_width);
std::optional<Rect> bounds_of(const PointList& points, double stroke_width);
// The annotations within tolerance of (x, y), nearest first; equal distances keep list order.
std::vector<const Annotation*> annotations_at(const std::vector<Annotation>& annotations, const TextMeasurer& measurer,
                                              double x, double y, double tolerance, double zoom);
Annotation translate(const Annotation& a, double dx, double dy);
// Resized about its own centre by factor.
Annotation scale(const Annotation& a, double factor);

}  // namespace quorbit::core::annotation::handles
