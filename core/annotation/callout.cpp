// Callout placement and number text size; see callout.h.
#include "core/annotation/callout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace quorbit::core::annotation::callout {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The floor of 1 keeps the size usable for an empty image.
double shorter_side(double w, double h) { return std::fmax(std::fmin(w, h), 1.0); }

// Gives the distance from the centre to the outline along the unit direction (ux, uy). Every kind
// but the ellipse is treated as its bounding box. With half sizes 40 and 20 and direction (0.6,
// 0.8), the sides are reached at 66.7 and 25, so the answer is 25.
double edge_distance(const Outline& o, double ux, double uy) {
  if (o.kind == AnnotationKind::ellipse) {
    const double a = ux / o.half_width, b = uy / o.half_height;
    return 1.0 / std::sqrt(a * a + b * b);
  }
  // A direction parallel to a side never reaches it, so that side counts as infinitely far and the
  // other one decides.
  const double tx = std::fabs(ux) > kEpsilon ? o.half_width / std::fabs(ux) : std::numeric_limits<double>::infinity();
  const double ty = std::fabs(uy) > kEpsilon ? o.half_height / std::fabs(uy) : std::numeric_limits<double>::infinity();
  return std::fmin(tx, ty);
}

// The left and top edges belong to the rectangle, the right and bottom edges do not.
bool inside(const Rect& r, const Point& p) {
  return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

// Rectangles that only share an edge have no overlap. The separate tests matter, since two
// negative extents would multiply to a positive area.
double overlap_area(const Rect& a, const Rect& b) {
  const double w = std::fmin(a.max_x(), b.max_x()) - std::fmax(a.min_x(), b.min_x());
  const double h = std::fmin(a.max_y(), b.max_y()) - std::fmax(a.min_y(), b.min_y());
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h;
}

}  // namespace

// Sizes follow the shorter side of the image. For 1920 by 1080 that is 1080: stroke 4.86 rounds to
// 5, label 30.24 to 30, the margin is 21.6 and the gap is max(75.6, 90) = 90. The gap uses the
// rounded label size, so it must be set last.
CalloutMetrics CalloutMetrics::for_image(double width, double height) {
  const double s = shorter_side(width, height);
  CalloutMetrics m;
  m.outline_stroke_width = std::round(std::clamp(0.0045 * s, 4.0, 12.0));
  m.connector_stroke_width = m.outline_stroke_width;
  m.label_font_size = std::round(std::clamp(0.028 * s, 16.0, 64.0));
  m.margin = std::fmax(0.02 * s, 6.0);
  m.gap = std::fmax(0.07 * s, 3 * m.label_font_size);
  return m;
}

// The stroke width comes from the image size, not from the rectangle, so shapes of different sizes
// on one image get equally thick outlines.
Annotation shape(AnnotationKind kind, const Rect& rect, AnnotationColor color, double image_width,
                 double image_height) {
  Annotation a = Annotation::with_geometry(kind, rect);
  a.color = color;
  a.stroke_width = CalloutMetrics::for_image(image_width, image_height).outline_stroke_width;
  return a;
}

// Half sizes of at least 1 keep edge_distance from dividing by zero for a flat ellipse.
Outline Outline::around(const Rect& rect, double stroke_width, AnnotationKind kind) {
  const Rect r = rect.normalized();
  return Outline{r.center(), std::fmax(r.width / 2, 1.0), std::fmax(r.height / 2, 1.0), stroke_width, kind};
}

// The floor on len avoids dividing by zero. A target exactly at the centre has no direction: both
// parts are 0 and the distance is infinite.
EdgeHit Outline::edge_toward(const Point& target) const {
  const double dx = target.x - center.x, dy = target.y - center.y;
  const double len = std::fmax(std::hypot(dx, dy), kEpsilon);
  const double ux = dx / len, uy = dy / len;
  return EdgeHit{ux, uy, edge_distance(*this, ux, uy)};
}

// Samples the outline every 7.5 degrees and asks whether a sample falls inside the rectangle,
// grown on each side by twice the stroke width to leave room for the line.
bool Outline::touches(const Rect& rect) const {
  if (rect.is_null()) return false;
  const Rect n = rect.normalized();
  const double grow = 2 * stroke_width;
  const Rect g = Rect::of(n.x - grow, n.y - grow, n.width + 2 * grow, n.height + 2 * grow);
  if (g.width < 0 || g.height < 0) return false;
  for (int k = 0; k < 48; ++k) {
    const double theta = 2 * std::numbers::pi * k / 48;
    const double ux = std::cos(theta), uy = std::sin(theta);
    const double d = edge_distance(*this, ux, uy);
    if (inside(g, Point{center.x + ux * d, center.y + uy * d})) return true;
  }
  // Catches a rectangle that covers the centre without reaching the outline.
  return inside(g, center);
}

// Tries the preferred centre first, then the best of eight places around the outline. Returns
// nullopt when none of them lies within bounds and clear of the outline.
std::optional<Rect> placement(const Outline& o, const Rect& bounds, const std::optional<Point>& preferred,
                              const std::vector<Rect>& obstacles, double w, double h, double gap) {
  const double bx0 = bounds.min_x(), bx1 = bounds.max_x(), by0 = bounds.min_y(), by1 = bounds.max_y();
  if (preferred) {
    const double aw = std::fabs(w), ah = std::fabs(h);
    // Shifts the box into bounds: with bounds 0 to 1000 and width 200, a preferred x of 950 gives
    // min(850, 800) = 800. The lower bound is applied last, so a box wider than bounds starts at
    // its left edge. Obstacles are not considered for this place.
    const double x = std::fmax(std::fmin(preferred->x - w / 2, bx1 - aw), bx0);
    const double y = std::fmax(std::fmin(preferred->y - h / 2, by1 - ah), by0);
    const Rect r = Rect::of(x, y, aw, ah);
    if (!o.touches(r)) return r;
  }
  const double rx = o.half_width, ry = o.half_height;
  const double left = o.center.x - rx, right = o.center.x + rx, top = o.center.y - ry, bottom = o.center.y + ry;
  double cl = left, cr = right, ct = top, cb = bottom;
  if (o.kind == AnnotationKind::ellipse) {
    // An ellipse does not reach the corners of its box, so the diagonal places start from its
    // points at 45 degrees, about 0.707 of each radius from the centre.
    const double k = std::numbers::sqrt2 / 2;
    cl = o.center.x - k * rx;
    cr = o.center.x + k * rx;
    ct = o.center.y - k * ry;
    cb = o.center.y + k * ry;
  }
  // Diagonal places are offset on both axes, so three quarters of the gap on each comes to about
  // 1.06 gaps along the diagonal.
  const double g = 0.75 * gap;
  // The first number is a penalty, where lower is better: upper corners come first, then above,
  // the sides, the lower corners and below.
  const std::array<std::pair<double, Rect>, 8> candidates = {{
      {0.05, Rect::of(o.center.x - w / 2, top - gap - h, w, h)},
      {0.3, Rect::of(right + gap, o.center.y - h / 2, w, h)},
      {0.3, Rect::of(left - gap - w, o.center.y - h / 2, w, h)},
      {0.5, Rect::of(o.center.x - w / 2, bottom + gap, w, h)},
      {0.0, Rect::of(cl - g - w, ct - g - h, w, h)},
      {0.0, Rect::of(cr + g, ct - g - h, w, h)},
      {0.4, Rect::of(cr + g, cb + g, w, h)},
      {0.4, Rect::of(cl - g - w, cb + g, w, h)},
  }};
  const Point bc = bounds.normalized().center();
  const double diagonal = std::fmax(std::hypot(bounds.width, bounds.height), 1.0);
  std::optional<Rect> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (const auto& [weight, r] : candidates) {
    const bool within = bx0 <= r.min_x() && r.max_x() <= bx1 && by0 <= r.min_y() && r.max_y() <= by1;
    if (!within || o.touches(r)) continue;
    double overlap = 0;
    for (const auto& obstacle : obstacles) overlap += overlap_area(r, obstacle);
    // Covering a quarter of the box with obstacles costs 1.0, more than the largest penalty of
    // 0.5. The last term pulls the box towards the middle of bounds and stays at or below 0.3 for
    // a place that fits.
    const double score = weight + 4 * overlap / std::fmax(w * h, 1.0) + 0.6 * r.center().distance_to(bc) / diagonal;
    if (!best || score < best_score) {
      best = r;
      best_score = score;
    }
  }
  return best;
}

}  // namespace quorbit::core::annotation::callout

namespace quorbit::core::annotation::text_layout {

// Uses half the shorter side, rounded down: a 45 by 60 marker gives 22.5 and so 22. A marker
// without size gets 24, and negative sizes count by their magnitude.
double fitted_number_font_size(const Rect& marker) {
  const double m = std::fmin(std::fabs(marker.width), std::fabs(marker.height));
  if (!(m > 0)) return 24.0;
  return std::floor(std::clamp(m * 0.5, 8.0, 512.0));
}

}  // namespace quorbit::core::annotation::text_layout
