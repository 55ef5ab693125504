// Pointer gestures: loops drawn with the bare pointer, button drags, rectangle takes,
// panel drags and the frame the pages draw.
#include "core/voice_gesture/gesture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace quorbit::core::voice_gesture {
namespace {

using geometry::Rect;

constexpr double pi = std::numbers::pi;

// Feeds the bare pointer (no button, no clicks) along `path`, one sample every 10 ms
// from `t0`; returns the time after the last sample.
template <class Path>
double trace(Gesture& g, int samples, double t0, Path path) {
  // The loop makes samples + 1 updates, both ends included. The count 0 matches the one fresh()
  // starts with, so no update clears the trail.
  double t = t0;
  for (int i = 0; i <= samples; ++i, t += 0.01) {
    auto [x, y] = path(static_cast<double>(i) / samples);
    g.update(0, false, x, y, t);
  }
  return t;
}

// Starts at the rightmost point and, as y points down, runs clockwise on screen.
auto ellipse(double cx, double cy, double rx, double ry, double turns) {
  return [=](double f) {
    double a = f * turns * 2 * pi;
    return std::pair{cx + rx * std::cos(a), cy + ry * std::sin(a)};
  };
}

// Around a square of side 2r centred on (cx, cy), clockwise from its top-left corner.
auto square(double cx, double cy, double r) {
  return [=](double f) {
    // The walk covers the perimeter of 8r: with r = 50, f = 0.5 gives d = 200, the start of the
    // bottom side at the lower right corner.
    double d = f * 8 * r, side = 2 * r;
    if (d < side) return std::pair{cx - r + d, cy - r};
    if (d < 2 * side) return std::pair{cx + r, cy - r + (d - side)};
    if (d < 3 * side) return std::pair{cx + r - (d - 2 * side), cy + r};
    return std::pair{cx - r, cy + r - (d - 3 * side)};
  };
}

Gesture fresh() { return Gesture(800, 600, 0, {400, 300}, false); }

TEST(GestureLoops, ACircleOrABoxDrawnWithTheBarePointerBecomesTheSelection) {
  struct Case {
    const char* name;
    std::function<std::pair<double, double>(double)> path;
    std::string_view shape;
  };
  const Case cases[] = {
      {"circle", ellipse(200, 200, 50, 50, 1), circle},
      {"box", square(200, 200, 50), rectangle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gesture g = fresh();
    // Sixty steps make 6 degrees each on the circle. The gap first falls within 0.18 at sample 57
    // (342 degrees), so the loop closes before the path ends and three samples remain in the new
    // trail.
    trace(g, 60, 0, c.path);
    ASSERT_TRUE(g.selection().has_value());
    EXPECT_NEAR(g.selection()->x, 150, 3);
    EXPECT_NEAR(g.selection()->y, 150, 3);
    EXPECT_NEAR(g.selection()->width, 100, 6);
    EXPECT_NEAR(g.selection()->height, 100, 6);
    EXPECT_EQ(g.frame(0.6).shape, c.shape);
    EXPECT_LT(g.trail().size(), 5u);  // emptied when the loop closed, a few samples ago
    EXPECT_TRUE(g.selection_attempted());
  }
}

TEST(GestureLoops, TooFastTooNarrowOrOpenLoopsSelectNothing) {
  Gesture fast = fresh();
  for (int i = 0; i <= 12; ++i) {  // a whole turn in 0.12 s
    auto [x, y] = ellipse(200, 200, 50, 50, 1)(i / 12.0);
    // Steps of 9.9 ms are above the 1/120 s minimum, so all 13 samples are kept; the loop fails
    // only on its total of about 0.119 s, under 0.15.
    fast.update(0, false, x, y, i * 0.0099);
  }
  EXPECT_FALSE(fast.selection());

  Gesture narrow = fresh();
  trace(narrow, 60, 0, ellipse(200, 200, 3.5, 50, 1));  // 7 points wide
  EXPECT_FALSE(narrow.selection());
  // The width check comes before any winding is measured, so this does not even count as a try.
  EXPECT_FALSE(narrow.selection_attempted());

  Gesture arc = fresh();  // three quarters of a turn, never closing
  trace(arc, 60, 0, ellipse(200, 200, 50, 50, 0.75));
  EXPECT_FALSE(arc.selection());
  // The arc winds 270 degrees: more than the 216 of a try, less than the 315 of a loop.
  EXPECT_TRUE(arc.selection_attempted());
}

TEST(GestureLoops, LongTrailsAreThinnedAndStillFound) {
  std::vector<Sample> samples;
  for (int i = 0; i < 400; ++i) {
    auto [x, y] = ellipse(300, 300, 80, 40, 1)(i / 399.0);
    samples.push_back({x, y, i * 0.01});
  }
  // 400 samples give a step of (400 + 94) / 95 = 5, so 80 are kept and the last, index 399, is
  // added to make 81.
  LoopSearch found = detect_loop(samples);
  ASSERT_TRUE(found.loop);
  EXPECT_EQ(found.loop->shape, circle);
  EXPECT_NEAR(found.loop->bounds.width, 160, 4);
  EXPECT_NEAR(found.loop->bounds.height, 80, 4);
  // Seven samples are one short of the minimum, so no search runs.
  EXPECT_FALSE(detect_loop(std::span(samples).first(7)).attempted);
}

TEST(GestureTrail, ClicksLeavingTheSurfaceAndOldSamplesEmptyIt) {
  Gesture g = fresh();
  double t = trace(g, 10, 0, [](double f) { return std::pair{100 + 100 * f, 100.0}; });
  EXPECT_EQ(g.trail().size(), 11u);
  // The changed count empties the 11 samples, then this one starts the new trail.
  g.update(1, false, 210, 100, t);  // a click or a scroll happened
  EXPECT_EQ(g.trail().size(), 1u);
  g.update(1, false, 900, 100, t + 0.02);  // outside the 800-point surface
  EXPECT_TRUE(g.trail().empty());
  g.update(1, false, 10, 10, 1);
  g.update(1, false, 10.5, 10, 1.5);  // closer than 0.75 points: not kept
  // The time is compared with the last kept sample, at 1 s, because the one at 1.5 s was dropped.
  g.update(1, false, 20, 10, 1.001);  // sooner than 1/120 s after the last: not kept
  EXPECT_EQ(g.trail().size(), 1u);
  // At 17 s the old sample is 16 s old and goes first, which leaves only the new one.
  g.update(1, false, 40, 10, 17);  // the sample at 1 s is older than 15 s now
  ASSERT_EQ(g.trail().size(), 1u);
  EXPECT_EQ(g.trail().front().t, 17);
  g.update(1, false, std::numeric_limits<double>::quiet_NaN(), 10, 18);
  g.update(1, false, 50, 10, std::numeric_limits<double>::infinity());
  EXPECT_EQ(g.trail().size(), 1u);
}

TEST(GestureTrail, IsHalvedAtFourHundredAndEightySamples) {
  Gesture g(100000, 600, 0, {0, 0}, false);
  // A flat line has no height, so no loop can clear the trail; the very wide surface keeps x = 960
  // inside, and 4.8 s is too short for samples to expire.
  for (int i = 0; i < 480; ++i) g.update(0, false, i * 2.0, 10, i * 0.01);
  ASSERT_EQ(g.trail().size(), 480u);
  g.update(0, false, 960, 10, 4.8);
  ASSERT_EQ(g.trail().size(), 241u);
  // Index 1 now holds the former index 2, where x was 2 * 2 = 4.
  EXPECT_EQ(g.trail()[1].x, 4);
  EXPECT_EQ(g.trail().back().x, 960);
}

TEST(GestureDrag, AButtonDragStartsAtSixPointsAndCountsWhenBothSidesReachSix) {
  struct Case {
    double dx, dy;
    std::optional<Rect> selection;
  };
  // 20 by 4 starts a drag but stays too low to select. The third case drags up and to the left, so
  // the pointer, not the press point, is the rectangle's top-left corner.
  const Case cases[] = {{20, 4, std::nullopt}, {20, 20, Rect{100, 100, 20, 20}}, {-20, -10, Rect{80, 90, 20, 10}}};
  for (const Case& c : cases) {
    Gesture g = fresh();
    g.update(0, false, 100, 100, 0);
    g.update(1, true, 100, 100, 0.01);
    g.update(1, true, 105, 100, 0.02);  // 5 points: no drag yet
    EXPECT_EQ(g.drag_state(), DragState::idle);
    g.update(1, true, 106, 100, 0.03);  // 6 points: a drag
    // The shape word changes as soon as the drag starts, though the 6 by 0 rectangle is not valid
    // yet.
    EXPECT_EQ(g.frame(0.03).shape, rectangle);
    EXPECT_TRUE(g.selection_attempted());
    g.update(1, true, 100 + c.dx, 100 + c.dy, 0.04);
    g.update(1, false, 100 + c.dx, 100 + c.dy, 0.05);
    EXPECT_EQ(g.selection(), c.selection) << c.dx << "," << c.dy;
    EXPECT_EQ(g.drag_state(), DragState::idle);
  }
}

TEST(GestureDrag, ARectangleTakeFollowsThePointerFromWhereItBegan) {
  Gesture g(800, 600, 0, {100, 100}, true);
  EXPECT_TRUE(g.selection_attempted());
  g.update(0, false, 110, 103, 0.1);
  // 10 by 3 is still too small on one side.
  EXPECT_FALSE(g.frame(0.1).selection);
  g.update(0, false, 110, 110, 0.2);
  GestureFrame frame = g.frame(0.2);
  EXPECT_EQ(frame.selection, (Rect{100, 100, 10, 10}));
  EXPECT_EQ(frame.shape, rectangle);
  EXPECT_TRUE(frame.trail.empty());
  // The pointer is clamped to (800, 0), which with the corner (100, 100) gives 700 by 100.
  g.update(0, false, 2000, -50, 0.3);  // clamped to the surface
  EXPECT_EQ(g.frame(0.3).selection, (Rect{100, 0, 700, 100}));
}

TEST(GestureDrag, APanelDragLeavesItsRectangleAndUpdateWaitsMeanwhile) {
  Gesture g = fresh();
  g.begin_panel_drag(100, 100);
  g.rectangle_motion(300, 250);
  g.update(0, false, 400, 400, 0.1);  // ignored while the panel drags
  EXPECT_EQ(g.frame(0.1).selection, (Rect{100, 100, 200, 150}));
  EXPECT_TRUE(g.end_panel_drag(300, 250));
  EXPECT_EQ(g.selection(), (Rect{100, 100, 200, 150}));
  EXPECT_FALSE(g.panel_drag());
  // Starting a second drag drops the first selection, so the failed drag below leaves none rather
  // than the old one.
  g.begin_panel_drag(10, 10);
  // The rectangle is 3 by 30: one long side does not make up for a short one.
  EXPECT_FALSE(g.end_panel_drag(13, 40));  // too narrow: no selection
  EXPECT_FALSE(g.selection());
  g.rectangle_motion(50, 50);  // no drag running: nothing happens
  EXPECT_EQ(g.drag_state(), DragState::idle);
}

TEST(GestureFrameTest, KeepsTheLastEightTenthsOfASecondAndWritesOnlyWhatItHas) {
  Gesture g = fresh();
  trace(g, 10, 0, [](double f) { return std::pair{100 + 100 * f, 100.0}; });
  EXPECT_EQ(g.frame(0.1).trail.size(), 11u);
  // Samples from 0.055 s on qualify, which are those at 0.06 to 0.10. The time lies between two
  // samples, so rounding in the summed times cannot change the count.
  EXPECT_EQ(g.frame(0.855).trail.size(), 5u);
  EXPECT_TRUE(g.frame(2.1).trail.empty());

  GestureFrame bare = Gesture(320, 200, 0, {1, 2}, false).frame(0);
  EXPECT_EQ(
      json::to_compact(to_json(bare)),
      R"({"width":320.0,"height":200.0,"trail":[],"selection":null,"selection_attempted":false,"shape":"circle"})");
  bare.take_id = "voice-overlay-1";
  bare.pointer = Pointer{3, 4};
  bare.selection = Rect{1, 2, 3, 4};
  bare.levels = std::vector<double>{0.5, std::numeric_limits<double>::quiet_NaN()};
  bare.elapsed = 1.5;
  bare.status = "notice";
  bare.message = "Didn’t hear anything.";
  bare.mode = "dictate";
  json::Value full = to_json(bare);
  std::vector<std::string> keys;
  for (auto& [key, value] : full.items()) keys.push_back(key);
  // The order is checked as well as the presence of the keys, since the vectors are compared
  // element by element.
  EXPECT_EQ(keys, (std::vector<std::string>{"take_id", "width", "height", "trail", "pointer", "selection",
                                            "selection_attempted", "shape", "levels", "elapsed", "status", "message",
                                            "mode"}));
  EXPECT_TRUE(full["levels"][1].is_null());
}

}  // namespace
}  // namespace quorbit::core::voice_gesture
