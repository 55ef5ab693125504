// Callouts: an outline (box or ellipse) around a target, a text label beside it and a
// short connector arrow. These rules make callouts look alike on every capture: sizes
// that scale with the image, the outline's geometry and the choice of the label's place.
// Also the font size of the digits inside a numbered marker. Pure functions.
#pragma once

#include <optional>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::annotation::callout {

struct CalloutMetrics {
  double outline_stroke_width = 0;    // round(clamp(0.0045·s, 4, 12)), s = shorter image side
  double connector_stroke_width = 0;  // the same
  double label_font_size = 0;         // round(clamp(0.028·s, 16, 64))
  double margin = 0;                  // max(0.02·s, 6): label distance from the image border
  double gap = 0;                     // max(0.07·s, 3·label_font_size): outline to label

  static CalloutMetrics for_image(double width, double height);
  friend bool operator==(const CalloutMetrics&, const CalloutMetrics&) = default;
};

// A new box or ellipse over rect with the callout outline's stroke width.
Annotation shape(AnnotationKind kind, const Rect& rect, AnnotationColor color, double image_width, double image_height);

struct EdgeHit {
  double dx = 0;  // unit direction from the centre towards the target
  double dy = 0;
  double distance = 0;  // from the centre to the outline's edge along it
};

struct Outline {
  Point center;
  double half_width = 1;   // at least 1
  double half_height = 1;  // at least 1
  double stroke_width = 0;
  AnnotationKind kind = AnnotationKind::box;  // ellipse, or a box for any other kind

  // Built from an outline annotation's rectangle (half sizes raised to 1).
  static Outline around(const Rect& rect, double stroke_width, AnnotationKind kind);
  EdgeHit edge_toward(const Point& target) const;
  // Whether the outline touches rect grown by twice the stroke width on every side.
  bool touches(const Rect& rect) const;
};

// The label rectangle: at the preferred centre when that is free of the outline, else
// the best of eight places around it. nullopt when no place fits inside bounds.
std::optional<Rect> placement(const Outline& outline, const Rect& bounds, const std::optional<Point>& preferred,
                              const std::vector<Rect>& obstacles, double width, double height, double gap);

}  // namespace quorbit::core::annotation::callout

namespace quorbit::core::annotation::text_layout {

// floor(clamp(min side / 2, 8, 512)); 24 for an empty rectangle.
double fitted_number_font_size(const Rect& marker);

}  // namespace quorbit::core::annotation::text_layout
