// Pointer trail analysis on recorded-style trails (60 samples a second).
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "core/annotation/trail.h"

namespace quorbit::core::trail {
namespace {

constexpr double kW = 1000, kH = 800;  // D ≈ 1280.6

// Builds a trail sample by sample at 60 Hz.
class Recorder {
 public:
  Recorder& rest(Point at, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) add(at);
    return *this;
  }
  Recorder& move(Point to, double pixels_per_sample = 6) {
    const Point from = last();
    const int steps = std::max(1, static_cast<int>(std::ceil(from.distance_to(to) / pixels_per_sample)));
    for (int i = 1; i <= steps; ++i) add({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    return *this;
  }
  // A full circle starting and ending at its top.
  Recorder& circle(Point center, double radius, int samples = 120) {
    for (int i = 0; i <= samples; ++i) {
      const double a = 2 * std::numbers::pi * i / samples;
      add({center.x + radius * std::sin(a), center.y - radius * std::cos(a)});
    }
    return *this;
  }
  std::vector<TrailSample> samples;

 private:
  void add(Point p) { samples.push_back({p.x, p.y, static_cast<double>(samples.size()) / 60}); }
  Point last() const { return samples.empty() ? Point{} : Point{samples.back().x, samples.back().y}; }
};

TEST(Trail, PauseLoopAndOpenStroke) {
  // Rest, travel down onto a circle, draw it, leave, then drag an open line.
  Recorder r;
  r.rest({100, 100}, 0.5).move({500, 200}).move({500, 320}).circle({500, 400}, 80).move({800, 600}).move({900, 700});
  const auto with_loop = analyze(r.samples, kW, kH);
  ASSERT_EQ(with_loop.pauses.size(), 1u);
  EXPECT_NEAR(with_loop.pauses[0].point.x, 100, 2);  // the first moving samples lie within the rest radius
  ASSERT_EQ(with_loop.regions.size(), 1u);
  const Rect region = with_loop.regions[0].rect;
  EXPECT_LE(region.min_x(), 420 - 7.68);
  EXPECT_GE(region.max_x(), 580 + 7.68);
  EXPECT_LE(region.min_y(), 320 - 7.68);
  EXPECT_NEAR(region.max_y(), 480 + 0.006 * std::hypot(kW, kH), 0.1);
  EXPECT_GT(region.min_y(), 320 - 64 - 8);
  EXPECT_TRUE(with_loop.strokes.empty());  // a loop wins over any open stroke
  EXPECT_EQ(with_loop.labels(), (std::vector<std::string>{"P1", "R1"}));

  // The same trail without the loop: the pause and one straight stroke.
  Recorder s;
  s.rest({100, 100}, 0.5).move({700, 500}).rest({700, 500}, 0.05);
  const auto open = analyze(s.samples, kW, kH);
  ASSERT_EQ(open.pauses.size(), 1u);
  EXPECT_TRUE(open.regions.empty());
  ASSERT_EQ(open.strokes.size(), 1u);
  const auto& g = open.strokes[0];
  EXPECT_EQ(g.shape, StrokeShape::Line);
  EXPECT_EQ(g.start, (Point{100, 100}));
  EXPECT_EQ(g.end, (Point{700, 500}));
  EXPECT_NEAR(g.rect.x, 100 - 0.004 * std::hypot(kW, kH), 1e-9);
  EXPECT_EQ(open.labels(), (std::vector<std::string>{"P1", "G1", "G1S", "G1E"}));
}

TEST(Trail, ScribbleByCornersOrByDetour) {
  Recorder zigzag;
  zigzag.rest({100, 100}, 0.1).move({400, 100}).move({100, 300}).move({400, 500});
  const auto a = analyze(zigzag.samples, kW, kH);
  ASSERT_EQ(a.strokes.size(), 1u);
  EXPECT_EQ(a.strokes[0].shape, StrokeShape::Scribble);

  // A perfectly horizontal stroke still has height from its margin.
  Recorder flat;
  flat.rest({100, 300}, 0.1).move({500, 300});
  const auto b = analyze(flat.samples, kW, kH);
  ASSERT_EQ(b.strokes.size(), 1u);
  EXPECT_EQ(b.strokes[0].shape, StrokeShape::Line);
  EXPECT_GT(b.strokes[0].rect.height, 0);
  // On an image of zero height the clipped rectangle is flat: no stroke.
  EXPECT_TRUE(analyze(flat.samples, kW, 0).strokes.empty());
}

TEST(Trail, DegenerateTrailsAndPauseRules) {
  EXPECT_TRUE(analyze({}, kW, kH).pauses.empty());
  const auto one = analyze({{5, 5, 0}}, kW, kH);
  EXPECT_EQ(one.samples.size(), 1u);
  EXPECT_TRUE(one.pauses.empty());

  // Too short to rest: the fallback pause sits at the last sample.
  const auto brief = analyze({{5, 5, 0}, {6, 5, 0.05}}, kW, kH);
  ASSERT_EQ(brief.pauses.size(), 1u);
  EXPECT_EQ(brief.pauses[0].point, (Point{6, 5}));
  EXPECT_EQ(brief.pauses[0].time, 0.05);

  // Ten separate rests leave the last eight, numbered 1 to 8; two close rests merge.
  Recorder many;
  for (int i = 0; i < 10; ++i) many.move({50.0 + i * 90, 400}).rest({50.0 + i * 90, 400}, 0.3);
  const auto last8 = analyze(many.samples, kW, kH);
  ASSERT_EQ(last8.pauses.size(), 8u);
  EXPECT_EQ(last8.pauses[0].number, 1u);
  EXPECT_NEAR(last8.pauses[0].point.x, 50 + 2 * 90, 1);

  Recorder close;
  close.rest({300, 300}, 0.3).move({325, 300}, 30).rest({325, 300}, 0.3);
  const auto merged = analyze(close.samples, kW, kH);
  ASSERT_EQ(merged.pauses.size(), 1u);
  EXPECT_EQ(merged.pauses[0].point, (Point{300, 300}));
  EXPECT_NEAR(merged.pauses[0].time, 0.45, 1e-9);  // the later rest's middle
}

TEST(Trail, FourLoopsEndTheSearch) {
  Recorder r;
  r.rest({100, 100}, 0.1);
  for (int i = 0; i < 5; ++i) r.move({150.0 + i * 170, 300}).circle({150.0 + i * 170, 380}, 70);
  EXPECT_EQ(analyze(r.samples, kW, kH).regions.size(), 4u);
}

TEST(Trail, FastLoopSearchMatchesThePlainWalk) {
  std::mt19937 random(7);
  std::normal_distribution<double> step(0, 14);
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<TrailSample> samples;
    double x = 500, y = 400, vx = 0, vy = 0;
    for (int i = 0; i < 400; ++i) {
      vx = 0.8 * vx + step(random);
      vy = 0.8 * vy + step(random);
      x = std::clamp(x + vx, 0.0, kW);
      y = std::clamp(y + vy, 0.0, kH);
      samples.push_back({x, y, i / 60.0});
    }
    EXPECT_EQ(loop_search(samples, kW, kH), loop_search_direct(samples, kW, kH)) << trial;
  }
  // Long back-and-forth scribbles, where whole blocks are skipped, ending in a loop.
  for (double amplitude : {20.0, 60.0, 150.0}) {
    Recorder r;
    for (int i = 0; i < 900; ++i) r.move({400 + amplitude * std::sin(i * 0.35), 300 + i * 0.05}, 100);
    r.move({400, 420}).circle({400, 500}, 80 + amplitude / 10);
    const auto fast = loop_search(r.samples, kW, kH);
    EXPECT_EQ(fast, loop_search_direct(r.samples, kW, kH)) << amplitude;
    EXPECT_FALSE(fast.empty());
  }
}

TEST(Trail, HelpersIgnoreNaN) {
  EXPECT_EQ(bounding_box({}), Rect::of(0, 0, 0, 0));
  EXPECT_EQ(bounding_box({{NAN, 3}, {2, NAN}, {4, 1}}), Rect::of(2, 1, 2, 2));
  EXPECT_EQ(simplify({{0, 0}, {1, 0}, {5, 0}, {5.5, 0}}, 4), (std::vector<Point>{{0, 0}, {5, 0}, {5.5, 0}}));
  EXPECT_TRUE(simplify({}, 4).empty());
  std::vector<TrailSample> odd = {{NAN, 1, 0}, {2, 2, 0.1}, {3, NAN, 0.2}};
  for (int i = 0; i < 20; ++i) odd.push_back({100.0 + i * 10, 100, 0.3 + i / 60.0});
  EXPECT_NO_FATAL_FAILURE(analyze(odd, kW, kH));
}

}  // namespace
}  // namespace quorbit::core::trail
