// Plain geometry of the annotation model: points, sizes and rectangles in image pixels
// (x to the right, y downward), with the distance helpers that hit testing uses.
//
// Every min and max here ignores a NaN operand when the other operand is a number
// (std::fmin / std::fmax semantics). A rectangle whose origin is (+inf, +inf) is the
// empty rectangle: normalising keeps it, and it is the identity of union().
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace quorbit::core::geometry {

struct Point {
  double x = 0;  // pixels
  double y = 0;  // pixels

  double distance_to(const Point& other) const { return std::hypot(x - other.x, y - other.y); }
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;   // pixels
  double height = 0;  // pixels
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;  // top-left corner once normalised
  Size size;

  static Rect of(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }
  static Rect null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{{inf, inf}, {0, 0}};
  }
  bool is_null() const { return std::isinf(origin.x) && origin.x > 0 && std::isinf(origin.y) && origin.y > 0; }
  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double min_x() const { return std::fmin(origin.x, origin.x + size.width); }
  double max_x() const { return std::fmax(origin.x, origin.x + size.width); }
  double min_y() const { return std::fmin(origin.y, origin.y + size.height); }
  double max_y() const { return std::fmax(origin.y, origin.y + size.height); }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }

  // Width and height made non-negative, origin moved to the top-left corner.
  Rect normalized() const;
  // The smallest rectangle holding both; the empty rectangle is the identity.
  Rect union_with(const Rect& other) const;
  // The overlap of two rectangles (touching edges count), or the null rectangle.
  Rect intersection(const Rect& other) const;
  // Half-open containment: min <= p < max on both axes.
  bool contains(const Point& p) const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// The distance from p to the segment a-b (to a when the ends coincide).
double distance_to_segment(const Point& p, const Point& a, const Point& b);
// The distance from p to the area of r (0 inside or on the edge); r need not be normalised.
double distance_to_rect(const Rect& r, const Point& p);

// Debug text: "Point { x: 1.0, y: 2.0 }", "Rect { origin: Point { … }, size: Size { … } }".
std::string debug_string(const Point& p);
std::string debug_string(const Size& s);
std::string debug_string(const Rect& r);
// A number in the debug form: whole numbers keep ".0", non-finite values read NaN/inf.
std::string debug_number(double v);

}  // namespace quorbit::core::geometry
