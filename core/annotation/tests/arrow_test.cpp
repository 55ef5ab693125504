// Hand-drawn arrow paths, smoothing and curvature fitting.
#include <cmath>

#include <gtest/gtest.h>

#include "core/annotation/arrow.h"

namespace quorbit::core::annotation {
namespace {

Annotation arrow_with_path(Segment ends, std::vector<Point> drawn) {
  auto a = Annotation::with_geometry(AnnotationKind::arrow, ends);
  PointList pts;
  for (const auto& p : drawn) pts.push_back({p.x, p.y});
  a.points = pts;
  return a;
}

std::vector<Point> arc(Point from, Point to, double bulge, int n) {
  std::vector<Point> pts;
  const double vx = to.x - from.x, vy = to.y - from.y, l = std::hypot(vx, vy);
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double b = 4 * t * (1 - t) * bulge;  // bulge at the middle
    pts.push_back({from.x + t * vx - vy / l * b, from.y + t * vy + vx / l * b});
  }
  return pts;
}

TEST(ArrowPaths, DefaultBendIsNineHundredthsOfTheLengthUpToSixty) {
  const double cases[][2] = {{100, 9}, {500, 45}, {666, 59.94}, {1000, 60}};
  for (const auto& [length, bend] : cases) EXPECT_NEAR(arrow::default_curvature(length), bend, 1e-9) << length;
  auto a = Annotation::with_geometry(AnnotationKind::arrow, Segment{{0, 0}, {100, 0}});
  EXPECT_NEAR(arrow::curvature_of(a), 9, 1e-9);
  a.arrow_curvature = 0;
  EXPECT_EQ(arrow::curvature_of(a), 0);
}

TEST(ArrowSmoothing, CleansAndKeepsShortPaths) {
  using arrow_smoothing::smooth;
  EXPECT_EQ(smooth({{0, 0}, {5, 5}}), (std::vector<Point>{{0, 0}, {5, 5}}));
  // A repeated point and a non-finite one are dropped.
  EXPECT_EQ(smooth({{0, 0}, {0, 0}, {NAN, 1}, {5, 5}}), (std::vector<Point>{{0, 0}, {5, 5}}));
  // Near-duplicates of their predecessors go; a path of distinct points without spikes keeps its ends.
  EXPECT_EQ(smooth({{1, 1}, {1, 1.00001}, {1, 1}}).size(), 1u);
  // A nearly straight wobbly path becomes its two ends.
  std::vector<Point> wobble;
  for (int i = 0; i <= 40; ++i) wobble.push_back({i * 5.0, (i % 2) * 1.0});
  const auto straight = smooth(wobble);
  ASSERT_EQ(straight.size(), 2u);
  // A real curve is thinned and its corners cut three times: 8 points per kept point.
  const auto curve = smooth(arc({0, 0}, {200, 0}, 80, 60));
  EXPECT_GT(curve.size(), 8u);
  EXPECT_EQ(curve.size() % 8, 0u);
  EXPECT_EQ(curve.front(), (Point{0, 0}));
}

TEST(ArrowSmoothing, SimplifyKeepsEndsAndSplitsOnlyBeyondTolerance) {
  using arrow_smoothing::simplify;
  EXPECT_EQ(simplify({{1, 1}}, 1), (std::vector<Point>{{1, 1}, {1, 1}}));
  EXPECT_EQ(simplify({{0, 0}, {5, 1}, {10, 0}}, 1), (std::vector<Point>{{0, 0}, {10, 0}}));
  EXPECT_EQ(simplify({{0, 0}, {5, 1.5}, {10, 0}}, 1), (std::vector<Point>{{0, 0}, {5, 1.5}, {10, 0}}));
}

TEST(ArrowPaths, DrawnPathFitsOntoTheEnds) {
  // Drawn backwards relative to the arrow: rotated half a turn onto the ends.
  const auto a = arrow_with_path(Segment{{0, 0}, {100, 0}}, arc({200, 50}, {0, 50}, 60, 40));
  const auto path = arrow::drawn_path(a);
  ASSERT_TRUE(path);
  EXPECT_NEAR(path->front().x, 0, 1e-9);
  EXPECT_NEAR(path->front().y, 0, 1e-9);
  EXPECT_NEAR(path->back().x, 100, 1e-9);
  EXPECT_NEAR(path->back().y, 0, 1e-9);

  // Two points map straight onto the ends.
  const auto two = arrow::drawn_path(arrow_with_path(Segment{{10, 10}, {20, 20}}, {{0, 0}, {3, 0}}));
  EXPECT_EQ(two, (std::vector<Point>{{10, 10}, {20, 20}}));

  // A path whose ends coincide has no drawn path; hit testing falls back to the curve.
  const auto closed = arrow_with_path(Segment{{0, 0}, {100, 0}}, {{0, 0}, {50, 50}, {0, 0}});
  EXPECT_FALSE(arrow::drawn_path(closed));
  EXPECT_NEAR(*arrow::distance(closed, {50, 4.5}), 0, 1e-9);
}

TEST(ArrowPaths, FittedCurvature) {
  const Point s{0, 0}, e{100, 0};
  EXPECT_EQ(arrow::fitted_curvature(arc(s, e, 2, 20), s, e), 0.0);
  // A 10-pixel bulge: the model's midpoint offset is c / 2, so c is about 20, on the bulge's side.
  EXPECT_NEAR(*arrow::fitted_curvature(arc(s, e, 10, 20), s, e), 20, 1.5);
  EXPECT_NEAR(*arrow::fitted_curvature(arc(s, e, -10, 20), s, e), -20, 1.5);
  EXPECT_EQ(arrow::fitted_curvature(arc(s, e, 500, 20), s, e), 150.0);
  EXPECT_EQ(arrow::fitted_curvature(arc(s, {40, 0}, 500, 20), s, {40, 0}), 80.0);
  EXPECT_FALSE(arrow::fitted_curvature({{0, 0}}, s, e));
  EXPECT_FALSE(arrow::fitted_curvature(arc(s, e, 5, 5), s, {0.5, 0.5}));
}

}  // namespace
}  // namespace quorbit::core::annotation
