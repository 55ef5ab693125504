// Arrow geometry: an arrow runs from (x1, y1) to (x2, y2), drawn either as a quadratic
// curve bent by its curvature or along the hand-drawn path kept in its points.
//
// Curve model: for start S, end E, chord v = E − S, L = |v| and unit normal
// n = (−v.y, v.x) / max(L, 1), curvature c puts the control point at the chord's midpoint
// plus c·n; the curve is S + t·v + 2t(1 − t)·c·n. Without a stored curvature an arrow bends
// by min(0.09·L, 60); an explicit 0 is straight.
//
// Pure functions; nothing is cached.
#pragma once

#include <optional>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::annotation::arrow {

// The bend used when an arrow stores no curvature.
double default_curvature(double chord_length);
// The curvature to draw with: the stored one or the default bend.
double curvature_of(const Annotation& arrow);
// The curve's control point for the given ends and curvature.
Point control_point(const Point& start, const Point& end, double curvature);

// The hand-drawn path smoothed and fitted by a similarity transform onto (x1, y1)–(x2, y2).
std::optional<std::vector<Point>> drawn_path(const Annotation& arrow);
// The curvature of the curve model that best fits a stroke between start and end.
std::optional<double> fitted_curvature(const std::vector<Point>& stroke, const Point& start, const Point& end);
// The distance from p to the arrow as drawn (drawn path, else the curve sampled at 33 points).
std::optional<double> distance(const Annotation& arrow, const Point& p);

}  // namespace quorbit::core::annotation::arrow

namespace quorbit::core::annotation::arrow_smoothing {

// Cleans, de-spikes, resamples to 65 points, filters, and either straightens or thins
// and rounds a raw pointer path.
std::vector<Point> smooth(const std::vector<Point>& points);
// Douglas–Peucker thinning; keeps the first and last point. Input must not be empty.
std::vector<Point> simplify(const std::vector<Point>& points, double tolerance);

}  // namespace quorbit::core::annotation::arrow_smoothing
