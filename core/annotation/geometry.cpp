// Plain geometry of the annotation model; see geometry.h.
#include "core/annotation/geometry.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorbit::core::geometry {

// Works on rectangles through their min and max edges, so negative sizes need no prior
// normalising. The null rectangle is handled before any arithmetic, as its infinite origin would
// spoil the sizes. Distances serve hit testing, and the debug texts all build on debug_number.
Rect Rect::normalized() const {
  if (is_null()) return *this;
  return Rect{min_x(), min_y(), std::fabs(width), std::fabs(height)};
}

Rect Rect::union_with(const Rect& other) const {
  // Without these returns the null rectangle's infinite max edge would make the union infinitely
  // large.
  if (is_null()) return other;
  if (other.is_null()) return *this;
  const double x0 = std::fmin(min_x(), other.min_x());
  const double y0 = std::fmin(min_y(), other.min_y());
  const double x1 = std::fmax(max_x(), other.max_x());
  const double y1 = std::fmax(max_y(), other.max_y());
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& other) const {
  if (is_null() || other.is_null()) return null();
  const double x0 = std::fmax(min_x(), other.min_x());
  const double y0 = std::fmax(min_y(), other.min_y());
  const double x1 = std::fmin(max_x(), other.max_x());
  const double y1 = std::fmin(max_y(), other.max_y());
  // Edges that just touch, 0 to 10 and 10 to 20, give a rectangle of width 0 at 10, which is not
  // null.
  if (!(x1 >= x0) || !(y1 >= y0)) return null();
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool Rect::contains(const Point& p) const { return min_x() <= p.x && p.x < max_x() && min_y() <= p.y && p.y < max_y(); }

double distance_to_segment(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return p.distance_to(a);
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  // Clamping holds the nearest point on the segment: from (13, 4) to (0, 0)-(10, 0), t = 1.3
  // becomes 1 and the distance is 5.
  t = std::clamp(t, 0.0, 1.0);
  return p.distance_to(Point{a.x + t * dx, a.y + t * dy});
}

double distance_to_rect(const Rect& r, const Point& p) {
  // Within the rectangle's span both differences are at most 0, so the axis adds nothing.
  const double dx = std::fmax(std::fmax(r.min_x() - p.x, 0.0), p.x - r.max_x());
  const double dy = std::fmax(std::fmax(r.min_y() - p.y, 0.0), p.y - r.max_y());
  return std::hypot(dx, dy);
}

std::string debug_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", v);
  // A text with an exponent, such as 1e+20, stays as it is.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string debug_string(const Point& p) {
  return fmt::format("Point {{ x: {}, y: {} }}", debug_number(p.x), debug_number(p.y));
}

std::string debug_string(const Size& s) {
  return fmt::format("Size {{ width: {}, height: {} }}", debug_number(s.width), debug_number(s.height));
}

std::string debug_string(const Rect& r) {
  return fmt::format("Rect {{ origin: {}, size: {} }}", debug_string(r.origin()), debug_string(r.size()));
}

}  // namespace quorbit::core::geometry
