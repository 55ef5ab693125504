// Drawn actions, freehand requests and text-insertion requests.
#include <gtest/gtest.h>

#include "core/intent/drawn.h"
#include "core/intent/text_insertion.h"

namespace quorbit::core::intent {
namespace {

using geometry::Point;
using geometry::Rect;
using trail::StrokeShape;

// The trail holds one region and no pauses, strokes or samples, so the boxes expected from it
// follow from r alone.
trail::TrailAnalysis lasso(Rect r) {
  trail::TrailAnalysis t;
  t.regions.push_back({1, r, 1.0});
  return t;
}

// The middle point sits 3 pixels below the midpoint, so the path is not perfectly straight. For
// {10, 100} to {210, 120} it is {110, 113}, which stays inside the bounds of the ends, so the
// rectangle is 200 by 20.
trail::TrailAnalysis stroke(StrokeShape shape, Point a, Point b) {
  trail::TrailAnalysis t;
  trail::StrokeGesture g;
  g.shape = shape;
  g.points = {a, {(a.x + b.x) / 2, (a.y + b.y) / 2 + 3}, b};
  g.rect = trail::bounding_box(g.points);
  g.start = a;
  g.end = b;
  t.strokes.push_back(g);
  return t;
}

TEST(DrawnAction, LassoGeometry) {
  auto t = lasso(Rect::of(100, 100, 200, 100));
  EXPECT_EQ(drawn_geometry(DrawnAction::Circle, t, 1000, 800), AnnotationGeometry(Rect::of(100, 100, 200, 100)));
  // Blur grows the loop by 2 pixels on each side, 100 - 2 = 98 and 200 + 4 = 204, while Circle
  // keeps it as drawn.
  EXPECT_EQ(drawn_geometry(DrawnAction::Blur, t, 1000, 800), AnnotationGeometry(Rect::of(98, 98, 204, 104)));
  EXPECT_FALSE(drawn_geometry(DrawnAction::Underline, t, 1000, 800));
  // A pause 3 pixels outside the corner does not spoil the loop; adding one 50 pixels away on both
  // axes does.
  t.pauses.push_back({1, {97, 97}, 0.5});
  EXPECT_TRUE(drawn_geometry(DrawnAction::Box, t, 1000, 800));
  t.pauses.push_back({2, {50, 50}, 0.6});
  EXPECT_FALSE(drawn_geometry(DrawnAction::Circle, t, 1000, 800));

  // The growth stops at the image edge: x stays 0, so the width is 52 instead of 54, while y moves
  // from 10 to 8 and the height reaches 54.
  EXPECT_EQ(drawn_geometry(DrawnAction::Hide, lasso(Rect::of(0, 10, 50, 50)), 1000, 800),
            AnnotationGeometry(Rect::of(0, 8, 52, 54)));
  auto two = lasso(Rect::of(0, 0, 10, 10));
  two.regions.push_back({2, Rect::of(20, 20, 10, 10), 2});
  EXPECT_FALSE(drawn_geometry(DrawnAction::Circle, two, 1000, 800));

  // With samples, the blur covers the samples that drew the loop.
  auto drawn = lasso(Rect::of(90, 90, 120, 120));
  // The samples run from (100, 100) to (140, 120). Their 40 by 20 bounds grown by 2 a side give
  // the expected box, and the looser 120 by 120 region is not used.
  for (int i = 0; i < 5; ++i) drawn.samples.push_back({100.0 + i * 10, 100.0 + i * 5, 0.1 * i});
  EXPECT_EQ(drawn_geometry(DrawnAction::Blur, drawn, 1000, 800), AnnotationGeometry(Rect::of(98, 98, 44, 24)));
}

TEST(DrawnAction, StrokeGeometry) {
  // A nearly flat line is levelled at the mean height of its ends, (100 + 120) / 2 = 110. The
  // steep one below, 10 across and 100 down, keeps its own ends.
  EXPECT_EQ(drawn_geometry(DrawnAction::Underline, stroke(StrokeShape::Line, {10, 100}, {210, 120}), 1000, 800),
            AnnotationGeometry(annotation::Segment{{10, 110}, {210, 110}}));
  EXPECT_EQ(drawn_geometry(DrawnAction::Underline, stroke(StrokeShape::Line, {10, 100}, {20, 200}), 1000, 800),
            AnnotationGeometry(annotation::Segment{{10, 100}, {20, 200}}));
  EXPECT_FALSE(drawn_geometry(DrawnAction::Underline, stroke(StrokeShape::Scribble, {10, 100}, {210, 120}), 1000, 800));
  EXPECT_FALSE(drawn_geometry(DrawnAction::Box, stroke(StrokeShape::Line, {10, 100}, {210, 120}), 1000, 800));
  EXPECT_EQ(drawn_geometry(DrawnAction::Box, stroke(StrokeShape::Scribble, {10, 100}, {210, 120}), 1000, 800),
            AnnotationGeometry(Rect::of(10, 100, 200, 20)));
}

TEST(Freehand, RequestsAndPaths) {
  using C = annotation::AnnotationColor;
  // An empty color means that parse() must return no intent; a request accepted without a colour
  // word expects red.
  struct Case {
    const char* text;
    std::optional<C> color;
  };
  const Case cases[] = {
      {"Draw this in blue", C::blue},
      {"don't draw this", {}},
      {"draw an arrow here", {}},
      {"draw attention to this", {}},
      {"draw this red or blue", {}},
      {"I would like to sketch it", C::red},
      {"please can you trace this", C::red},
      {"draw a freehand circle", C::red},
      {"please", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = FreehandIntent::parse(c.text);
    EXPECT_EQ(parsed ? std::optional(parsed->color) : std::nullopt, c.color) << c.text;
  }
  const FreehandIntent red;
  EXPECT_EQ(red.annotation({{5, 5, 0}, {5, 5, 0.1}}, 100, 100).error(),
            "Move the pointer while asking me to draw or sketch the path.");
  // The second sample is earlier than the first, so the path is refused even though the pointer
  // moved.
  EXPECT_EQ(red.annotation({{5, 5, 0.2}, {6, 5, 0.1}}, 100, 100).error(), "The recorded drawing path is invalid.");
  EXPECT_EQ(red.annotation({{5, 5, 0}}, 0, 100).error(), "The screenshot dimensions are invalid.");
  // Points outside the image are clamped to it, not dropped: x -5 becomes 0 and y 150 becomes 100.
  const auto drawn = red.annotation({{-5, 5, 0}, {50, 150, 0.1}}, 100, 100);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->points, (annotation::PointList{{0, 5}, {50, 100}}));
  EXPECT_EQ(drawn->kind, annotation::AnnotationKind::freehand);
}

TEST(TextInsertion, ContentFromSpokenSentences) {
  // O{} expects an intent whose content was not stated, as in "Add a label", while std::nullopt
  // expects no intent.
  struct Case {
    const char* text;
    std::optional<std::optional<std::string>> content;  // outer: an intent at all
  };
  using O = std::optional<std::string>;
  const Case cases[] = {
      {"Type hello here", O{"hello"}},
      {"Add a label that says Sign in", O{"Sign in"}},
      {"add a label saying Sign in.", O{"Sign in"}},
      {"Caption this Checkout", O{"Checkout"}},
      {"write this down", O{"this down"}},
      {"Let's say Done as a caption", O{"Done"}},
      {"please say thank you here", O{"thank you"}},
      {"Add a label", O{}},
      {"type here", O{}},
      {"insert text here", O{}},
      {"type \"here\"", O{"here"}},
      {"type \"Hello, world.\"", O{"Hello, world"}},
      {"Put a note right here: Buy milk", O{"Buy milk"}},
      {"write hello at this spot", O{"hello"}},
      {"Circle the logo and type OK", O{"OK"}},
      {"type hello and goodbye", O{"hello and goodbye"}},
      {"circle the logo and make it red", std::nullopt},
      {"[P1]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = TextInsertionIntent::parse(c.text);
    // Stopping here on a mismatch keeps *c.content below from reading an empty optional.
    ASSERT_EQ(parsed.has_value(), c.content.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->content, *c.content) << c.text;
    }
  }
}

}  // namespace
}  // namespace quorbit::core::intent
