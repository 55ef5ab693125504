// Plain geometry: points, sizes and rectangles (x to the right, y downward), in image
// pixels in the annotation model and in screen points in the records of capture, video
// and the desktop, with the distance helpers that hit testing uses.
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

// A rectangle: the annotation model's (image pixels), and the records' of capture, video
// and the desktop (screen points). Its JSON form is in geometry_json.h.
struct Rect {
  double x = 0;       // left edge once normalised
  double y = 0;       // top edge once normalised
  double width = 0;   // negative before normalising when drawn right to left
  double height = 0;  // negative before normalising when drawn bottom to top

  static Rect of(double x, double y, double w, double h) { return Rect{x, y, w, h}; }
  static Rect null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect{inf, inf, 0, 0};
  }
  bool is_null() const { return std::isinf(x) && x > 0 && std::isinf(y) && y > 0; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  double min_x() const { return std::fmin(x, x + width); }
  double max_x() const { return std::fmax(x, x + width); }
  double min_y() const { return std::fmin(y, y + height); }
  double max_y() const { return std::fmax(y, y + height); }
  Point center() const { return {x + width / 2, y + height / 2}; }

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
