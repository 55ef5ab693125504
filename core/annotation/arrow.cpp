// Arrow paths and smoothing; see arrow.h.
#include "core/annotation/arrow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorbit::core::annotation::arrow_smoothing {

namespace {

// The straight test in smooth() reads a fixed index of the sorted deviations, so changing this
// count means choosing that index again.
constexpr int kResampled = 65;

double dist(const Point& a, const Point& b) { return a.distance_to(b); }

// Spaces the points evenly along the path by arc length, so the later filter acts alike on slow
// and fast parts of a stroke. A path 128 long gets a point every 2 units. seg and walked carry
// over between rounds because the targets only grow, which keeps this to one walk along the path.
// The first and last points are copied exactly.
std::vector<Point> resample(const std::vector<Point>& pts, double total) {
  std::vector<Point> out;
  out.reserve(kResampled);
  out.push_back(pts.front());
  std::size_t seg = 0;
  double walked = 0;  // arc length at the start of segment seg
  for (int k = 1; k < kResampled - 1; ++k) {
    const double target = total * k / (kResampled - 1);
    // The bound on seg keeps it on the last segment when rounding makes the summed lengths fall
    // just short of the target.
    while (seg + 1 < pts.size() - 1 && walked + dist(pts[seg], pts[seg + 1]) < target) {
      walked += dist(pts[seg], pts[seg + 1]);
      ++seg;
    }
    const double len = dist(pts[seg], pts[seg + 1]);
    // A segment without length would divide by zero below, so its start point stands in for the
    // interpolated one.
    if (!(len > 0)) {
      out.push_back(pts[seg]);
      continue;
    }
    const double t = std::clamp((target - walked) / len, 0.0, 1.0);
    out.push_back({pts[seg].x + t * (pts[seg + 1].x - pts[seg].x), pts[seg].y + t * (pts[seg + 1].y - pts[seg].y)});
  }
  out.push_back(pts.back());
  return out;
}

// Replaces each inner point by a weighted mean of five neighbours; the weights 1, 4, 6, 4, 1 add
// up to 16. Results go to a separate vector so that smoothed points do not feed into the next
// ones. The two ends are left alone, which keeps the stroke anchored.
void binomial_pass(std::vector<Point>& pts) {
  static constexpr double kKernel[5] = {1, 4, 6, 4, 1};
  const int n = static_cast<int>(pts.size());
  std::vector<Point> out = pts;
  for (int i = 1; i < n - 1; ++i) {
    double sx = 0, sy = 0;
    for (int k = -2; k <= 2; ++k) {
      // Near an end the missing neighbours repeat the end point: at i = 1 the first point counts
      // with weight 1 + 4 = 5.
      const int j = std::clamp(i + k, 0, n - 1);
      sx += kKernel[k + 2] * pts[j].x;
      sy += kKernel[k + 2] * pts[j].y;
    }
    out[i] = {sx / 16, sy / 16};
  }
  pts = std::move(out);
}

double path_length(const std::vector<Point>& pts) {
  double total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += dist(pts[i - 1], pts[i]);
  return total;
}

// Replaces each segment by its points at one quarter and three quarters, which cuts off the corner
// between neighbours. The ends are kept, so n points become 2n: 3 points grow to 6, 12 and 24 over
// the three passes in smooth().
std::vector<Point> cut_corners(const std::vector<Point>& pts) {
  std::vector<Point> out;
  out.reserve(pts.size() * 2);
  out.push_back(pts.front());
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point& a = pts[i];
    const Point& b = pts[i + 1];
    out.push_back({a.x + 0.25 * (b.x - a.x), a.y + 0.25 * (b.y - a.y)});
    out.push_back({a.x + 0.75 * (b.x - a.x), a.y + 0.75 * (b.y - a.y)});
  }
  out.push_back(pts.back());
  return out;
}

void simplify_into(const std::vector<Point>& pts, std::size_t first, std::size_t last, double tolerance,
                   std::vector<Point>& out) {
  // Appends the thinned points of first..last, leaving out pts[first] (the caller has it).
  double best = -1;
  // split stays equal to first when there is no point in between, and that ends the recursion.
  std::size_t split = first;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double d = geometry::distance_to_segment(pts[i], pts[first], pts[last]);
    if (d > best) {
      best = d;
      split = i;
    }
  }
  if (split != first && best > tolerance) {
    // The left half goes first so that out stays in path order. It appends pts[split] as its own
    // last point, and the right half leaves that point out, so it appears once.
    simplify_into(pts, first, split, tolerance, out);
    simplify_into(pts, split, last, tolerance, out);
  } else {
    out.push_back(pts[last]);
  }
}

}  // namespace

std::vector<Point> simplify(const std::vector<Point>& pts, double tolerance) {
  if (pts.empty()) return {};
  if (pts.size() <= 2) return {pts.front(), pts.back()};
  std::vector<Point> out{pts.front()};
  simplify_into(pts, 0, pts.size() - 1, tolerance, out);
  return out;
}

// The order of steps matters: spikes go before resampling, which would otherwise spread each one
// over several points, and the filter needs the even spacing that resampling gives. The result can
// be empty or a single point when too few input points survive the cleaning, so callers must
// check.
std::vector<Point> smooth(const std::vector<Point>& input) {
  // 1. Clean: non-finite points and near-duplicates of the previous input point go.
  std::vector<Point> pts;
  pts.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const Point& p = input[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (i > 0 && dist(p, input[i - 1]) <= 0.0001) continue;
    pts.push_back(p);
  }
  if (pts.size() < 3) return pts;

  // 3. Spike removal, judged against the points as they were before the pass.
  {
    const std::vector<Point> before = pts;
    for (std::size_t i = 1; i + 1 < before.size(); ++i) {
      const Point& a = before[i - 1];
      const Point& p = before[i];
      const Point& b = before[i + 1];
      // A spike goes out and comes back, so its neighbours lie close together compared with the
      // way through it. For 0, 10 and 1 on a line, 1 is less than 0.3 × 19 = 5.7, and the middle
      // point moves to 0.5.
      if (dist(a, b) < 0.3 * (dist(a, p) + dist(p, b))) pts[i] = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
  }

  const double total = path_length(pts);
  // Nearly all points coincide here, and resampling would have no length to divide.
  if (total <= 0.0001) return {pts.front(), pts.back()};

  std::vector<Point> filtered = resample(pts, total);
  for (int pass = 0; pass < 3; ++pass) binomial_pass(filtered);

  // 7. Straight test.
  const Point f = filtered.front();
  const Point g = filtered.back();
  const double chord = dist(f, g);
  if (chord > 0 && path_length(filtered) <= 1.18 * chord) {
    std::vector<double> deviations;
    deviations.reserve(filtered.size());
    for (const auto& p : filtered) deviations.push_back(geometry::distance_to_segment(p, f, g));
    std::sort(deviations.begin(), deviations.end());
    // With 65 sorted values, index 61 ignores the three largest deviations, so a small hook does
    // not stop a stroke from counting as straight. For a chord of 100, the path may be up to 118
    // long and this deviation up to 4.
    if (deviations[61] <= 0.04 * chord) return {f, g};
  }

  // 8. Thin, then round the corners.
  double min_x = filtered[0].x, max_x = min_x, min_y = filtered[0].y, max_y = min_y;
  for (const auto& p : filtered) {
    min_x = std::fmin(min_x, p.x);
    max_x = std::fmax(max_x, p.x);
    min_y = std::fmin(min_y, p.y);
    max_y = std::fmax(max_y, p.y);
  }
  // The tolerance is 2% of the bounding box diagonal, so thinning scales with the stroke: a 300 by
  // 400 box has a diagonal of 500 and a tolerance of 10.
  std::vector<Point> out = simplify(filtered, 0.02 * std::hypot(max_x - min_x, max_y - min_y));
  for (int pass = 0; pass < 3; ++pass) out = cut_corners(out);
  return out;
}

}  // namespace quorbit::core::annotation::arrow_smoothing

namespace quorbit::core::annotation::arrow {

// The cap takes over at a chord of about 667: a chord of 200 bends by 18, one of 1000 by 60.
double default_curvature(double chord_length) { return std::fmin(0.09 * chord_length, 60.0); }

double curvature_of(const Annotation& a) {
  if (a.arrow_curvature) return *a.arrow_curvature;
  if (!(a.x1 && a.y1 && a.x2 && a.y2)) return 0;
  return default_curvature(std::hypot(*a.x2 - *a.x1, *a.y2 - *a.y1));
}

// For ends (0, 0) and (100, 0) with curvature 20 the result is (50, 20). The curve itself passes
// only half as far from the chord, at (50, 10). Flooring the length at 1 avoids dividing by zero
// when the ends coincide.
Point control_point(const Point& s, const Point& e, double c) {
  const double vx = e.x - s.x, vy = e.y - s.y;
  const double l = std::fmax(std::hypot(vx, vy), 1.0);
  return {(s.x + e.x) / 2 + c * (-vy) / l, (s.y + e.y) / 2 + c * vx / l};
}

// Returns nullopt when there is no usable stroke, and distance() then falls back to the curve
// model. Moving an end of the arrow turns and scales the whole stroke with it, because the fit is
// worked out anew from the stored points.
std::optional<std::vector<Point>> drawn_path(const Annotation& a) {
  if (!a.points || a.points->size() < 2 || !(a.x1 && a.y1 && a.x2 && a.y2)) return std::nullopt;
  std::vector<Point> raw;
  raw.reserve(a.points->size());
  for (const auto& p : *a.points) raw.push_back({p.x, p.y});
  std::vector<Point> path = arrow_smoothing::smooth(raw);
  if (path.empty()) return std::nullopt;
  // Both ends are copied because the loop below overwrites path in place, and every point must be
  // measured from the original start.
  const Point f = path.front();
  const Point g = path.back();
  const double ux = g.x - f.x, uy = g.y - f.y;
  const double u2 = ux * ux + uy * uy;
  // A stroke that ends where it began has no direction to turn onto the arrow. The negated
  // comparison also rejects NaN.
  if (!(u2 > 0.0001)) return std::nullopt;
  const double tx = *a.x2 - *a.x1, ty = *a.y2 - *a.y1;
  // ca and cb are the cosine and sine of the turn, each times the scale. With a stroke chord of
  // (10, 0) and a target of (0, 20), ca is 0 and cb is 2: a quarter turn at double size.
  const double ca = (tx * ux + ty * uy) / u2;
  const double cb = (ty * ux - tx * uy) / u2;
  for (auto& q : path) {
    const double dx = q.x - f.x, dy = q.y - f.y;
    q = {*a.x1 + ca * dx - cb * dy, *a.y1 + cb * dx + ca * dy};
  }
  return path;
}

// Least-squares fit: each stroke point has a sideways offset o from the chord and a weight w =
// 2t(1 − t), and the c that best satisfies o = w·c is the sum of w·o over the sum of w². A stroke
// (0, 0), (50, 20), (100, 0) gives 10 / 0.25 = 40. nullopt means too few points or a chord of at
// most 1; 0 means straight.
std::optional<double> fitted_curvature(const std::vector<Point>& stroke, const Point& s, const Point& e) {
  if (stroke.size() < 2) return std::nullopt;
  const double vx = e.x - s.x, vy = e.y - s.y;
  const double v2 = vx * vx + vy * vy;
  if (!(v2 > 1)) return std::nullopt;
  const double l = std::sqrt(v2);
  const double mx = -vy / l, my = vx / l;
  double swo = 0, sww = 0;
  for (const auto& p : stroke) {
    const double t = std::clamp(((p.x - s.x) * vx + (p.y - s.y) * vy) / v2, 0.0, 1.0);
    const double w = 2 * t * (1 - t);
    // Points at or beyond the ends barely depend on the curvature and tell nothing about it.
    if (w <= 0.0001) continue;
    const double o = mx * (p.x - (s.x + t * vx)) + my * (p.y - (s.y + t * vy));
    swo += w * o;
    sww += w * w;
  }
  if (sww <= 0.0001) return 0.0;
  const double c = swo / sww;
  // The curve lies farthest from its chord at t = 0.5, by half of c. A bend within 4% of the
  // chord, or within 3 pixels, counts as a wobble and becomes straight.
  if (std::fabs(c) * 0.5 <= std::fmax(0.04 * l, 3.0)) return 0.0;
  const double limit = std::fmax(1.5 * l, 80.0);
  return std::clamp(c, -limit, limit);
}

// Measures against the hand-drawn path if there is one, as that replaces the curve. Returns
// nullopt when the arrow lacks an end coordinate, so callers must tell that apart from a distance
// of 0.
std::optional<double> distance(const Annotation& a, const Point& p) {
  if (auto path = drawn_path(a)) {
    if (path->size() < 2) return std::nullopt;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < path->size(); ++i)
      best = std::fmin(best, geometry::distance_to_segment(p, (*path)[i - 1], (*path)[i]));
    return best;
  }
  if (!(a.x1 && a.y1 && a.x2 && a.y2)) return std::nullopt;
  const Point s{*a.x1, *a.y1}, e{*a.x2, *a.y2};
  const double c = curvature_of(a);
  const double vx = e.x - s.x, vy = e.y - s.y;
  const double l = std::fmax(std::hypot(vx, vy), 1.0);
  const double nx = -vy / l, ny = vx / l;
  auto at = [&](double t) {
    const double bend = 2 * t * (1 - t) * c;
    return Point{s.x + t * vx + bend * nx, s.y + t * vy + bend * ny};
  };
  double best = std::numeric_limits<double>::infinity();
  Point prev = at(0);
  // Measures to the 32 segments between the samples, not to the samples themselves, so a point
  // between two samples is not reported as too far away.
  for (int k = 1; k <= 32; ++k) {
    const Point next = at(k / 32.0);
    best = std::fmin(best, geometry::distance_to_segment(p, prev, next));
    prev = next;
  }
  return best;
}

}  // namespace quorbit::core::annotation::arrow
