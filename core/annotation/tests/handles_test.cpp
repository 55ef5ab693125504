// Distances, drawn bounds, the hit test, and moving and resizing each kind.
#include <cmath>

#include <gtest/gtest.h>

#include "core/annotation/handles.h"

namespace quorbit::core::annotation {
namespace {

const ApproximateTextMeasurer kMeasurer;

Annotation make_text(double x, double y, std::string text) {
  auto a = Annotation::with_geometry(AnnotationKind::text, Anchor{{x, y}});
  a.text = std::move(text);
  a.font_size = 20;
  return a;
}

TEST(HitTesting, DistanceByKindInsideOnEdgeAndOutside) {
  auto box = Annotation::with_geometry(AnnotationKind::box, Rect::of(10, 10, 100, 50));
  auto ellipse = Annotation::with_geometry(AnnotationKind::ellipse, Rect::of(10, 10, 100, 50));
  auto line = Annotation::with_geometry(AnnotationKind::line, Segment{{0, 0}, {100, 0}});
  // Both ends coincide, so a projection onto the segment would divide by a zero length. The
  // distance must then be the one to the point itself: (8, 9) is 3 and 4 away, which gives 5.
  auto dot_line = Annotation::with_geometry(AnnotationKind::line, Segment{{5, 5}, {5, 5}});
  auto straight = Annotation::with_geometry(AnnotationKind::arrow, Segment{{0, 0}, {100, 0}});
  straight.arrow_curvature = 0;
  // The curve's middle lies at half the bend, 4.5, which is why the point (50, 4.5) below has
  // distance 0.
  auto bent = Annotation::with_geometry(AnnotationKind::arrow, Segment{{0, 0}, {100, 0}});  // default bend 9
  auto freehand = Annotation::with_geometry(AnnotationKind::freehand, PointList{{0, 0}, {10, 0}, {10, 10}});
  // The marker is a disc of radius 20.8 around its anchor. (60, 60) is about 14.1 from the centre
  // and so inside.
  auto number = Annotation::with_geometry(AnnotationKind::number, Anchor{{50, 50}});
  number.text = "1";
  const auto text = make_text(0, 0, "ab");  // 24 × 24 text, margin 7: box 38 × 31 from the anchor

  struct Case {
    const char* name;
    const Annotation* a;
    Point p;
    std::optional<double> distance;
  };
  const Case cases[] = {
      {"box far inside", &box, {60, 35}, 0},
      {"box on edge", &box, {110, 35}, 0},
      {"box 3 right", &box, {113, 35}, 3},
      {"box corner", &box, {113, 64}, 5},
      {"ellipse counts its rectangle", &ellipse, {11, 11}, 0},
      {"line on", &line, {50, 0}, 0},
      {"line past end", &line, {103, 4}, 5},
      {"zero line", &dot_line, {8, 9}, 5},
      {"straight arrow", &straight, {50, 2}, 2},
      {"bent arrow middle", &bent, {50, 4.5}, 0},
      {"freehand corner", &freehand, {12, 5}, 2},
      {"number inside", &number, {60, 60}, 0},
      {"number just outside", &number, {50 + 20.8 + 1, 50}, 1},
      {"text inside", &text, {37, 30}, 0},
      {"text outside", &text, {40, 0}, 2},
  };
  for (const auto& c : cases) {
    const auto d = distance_to(*c.a, kMeasurer, c.p, 1);
    // This stops the test before the dereference below when no distance comes back. Every case in
    // the table expects one, so a case without a distance needs its own check.
    ASSERT_EQ(d.has_value(), c.distance.has_value()) << c.name;
    EXPECT_NEAR(*d, *c.distance, 1e-9) << c.name;
  }

  // Without points or text there is nothing to hit, and the result is empty rather than zero or a
  // very large number.
  EXPECT_FALSE(distance_to(Annotation::with_geometry(AnnotationKind::freehand, PointList{}), kMeasurer, {0, 0}, 1));
  auto empty_text = make_text(0, 0, "");
  EXPECT_FALSE(distance_to(empty_text, kMeasurer, {0, 0}, 1));
}

TEST(HitTesting, AnnotationsAtSortsNearestFirstAndKeepsTies) {
  const std::vector<Annotation> list = {
      Annotation::with_geometry(AnnotationKind::box, Rect::of(0, 0, 10, 10)),      // distance 5
      Annotation::with_geometry(AnnotationKind::box, Rect::of(20, 0, 10, 10)),     // distance 5
      Annotation::with_geometry(AnnotationKind::box, Rect::of(14, 0, 2, 10)),      // distance 0
      Annotation::with_geometry(AnnotationKind::box, Rect::of(100, 100, 10, 10)),  // far
  };
  // The query point is (15, 5) with a reach of 5. The reach is inclusive: the two outer boxes are
  // exactly 5 away and count, while 4.999 below leaves only the middle one.
  const auto hits = handles::annotations_at(list, kMeasurer, 15, 5, 5, 1);
  ASSERT_EQ(hits.size(), 3u);
  // Hits are pointers into the list passed in, so they hold only as long as the list stays alive
  // and unmoved.
  EXPECT_EQ(hits[0], &list[2]);
  EXPECT_EQ(hits[1], &list[0]);
  EXPECT_EQ(hits[2], &list[1]);
  EXPECT_TRUE(handles::annotations_at(list, kMeasurer, 15, 5, 4.999, 1).size() == 1);
}

TEST(HitTesting, BoundsOfMarkersFollowZoom) {
  auto number = Annotation::with_geometry(AnnotationKind::number, Anchor{{0, 0}});
  number.text = "1";
  EXPECT_NEAR(handles::visual_bounds(number, kMeasurer, 1)->width, 41.6, 1e-9);
  // Zoomed out, the marker keeps a minimum size on screen: 72 image pixels at zoom 0.25 are 18 on
  // screen, where the plain 41.6 would shrink to 10.4.
  EXPECT_NEAR(handles::visual_bounds(number, kMeasurer, 0.25)->width, 72, 1e-9);

  // At zoom 0.01 the zoom counts as 0.05: font at least 9 / 0.05 = 180.
  auto text = make_text(0, 0, "a");
  // The line height is 1.2 · 180 = 216 and the margins add 4 / 0.05 = 80, so the box is 296 high.
  EXPECT_NEAR(handles::visual_bounds(text, kMeasurer, 0.01)->height, 1.2 * 180 + 4 / 0.05, 1e-9);

  auto dot = Annotation::with_geometry(AnnotationKind::freehand, PointList{{5, 5}});
  dot.stroke_width = 6;
  // A single point still has the extent of its stroke: half of 6 on each side of (5, 5).
  EXPECT_EQ(*handles::visual_bounds(dot, kMeasurer, 1), Rect::of(2, 2, 6, 6));
  EXPECT_FALSE(handles::bounds_of(PointList{}, 4));
}

TEST(HitTesting, TranslateAndScale) {
  auto line = Annotation::with_geometry(AnnotationKind::line, Segment{{0, 0}, {10, 10}});
  // A line is not placed by its width field. The value is set here to show that moving copies it
  // through unchanged and does not fill in x.
  line.width = 7;
  const auto moved = handles::translate(line, 5, -5);
  EXPECT_EQ(moved.x1, 5);
  EXPECT_EQ(moved.y2, 5);
  EXPECT_EQ(moved.width, 7);
  EXPECT_FALSE(moved.x.has_value());

  auto box = Annotation::make(AnnotationKind::box);
  // The negative width puts the box at 10 to 30 on both axes, with its centre at (20, 20).
  // Doubling around that centre gives 0 to 40, while the stroke keeps its width.
  box.x = 30, box.y = 10, box.width = -20, box.height = 20;
  const auto big = handles::scale(box, 2);
  EXPECT_EQ(big.geometry(), AnnotationGeometry(Rect::of(0, 0, 40, 40)));
  EXPECT_EQ(big.stroke_width, box.stroke_width);

  auto arrow = Annotation::with_geometry(AnnotationKind::arrow, Segment{{0, 0}, {10, 0}});
  // Bend and drawn points must shrink with the ends, otherwise the arrow would change its form.
  // Everything scales around the middle of the segment, (5, 0).
  arrow.arrow_curvature = 4;
  arrow.points = PointList{{0, 0}, {10, 0}};
  const auto small = handles::scale(arrow, 0.5);
  EXPECT_EQ(small.x1, 2.5);
  EXPECT_EQ(small.x2, 7.5);
  EXPECT_EQ(small.arrow_curvature, 2);
  EXPECT_EQ(small.points, (PointList{{2.5, 0}, {7.5, 0}}));

  auto number = Annotation::with_geometry(AnnotationKind::number, Anchor{{1, 1}});
  // A marker has no extent of its own to scale, so the font size grows instead, from 24 to 36, and
  // the anchor stays.
  EXPECT_EQ(handles::scale(number, 1.5).font_size, 36);
  EXPECT_EQ(handles::scale(number, 1.5).x, 1);
}

}  // namespace
}  // namespace quorbit::core::annotation
