// The annotation record: wire form both ways, colours, edits and the opaque-redaction rule.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/annotation/annotation.h"
#include "core/annotation/wire.h"

namespace quorbit::core::annotation {
namespace {

// Pins down the annotation record's behaviour: its wire text, colours, what counts as renderable,
// how an edit merges into an existing annotation, and its scaling and description. Tests of
// readable input go through read_text, which parses, decodes and fails the test on an error; tests
// of refused input call json::parse and read_wire themselves to see the error. Wire texts and
// messages are compared as whole strings, so member order, number format and wording are all part
// of what is checked.
Annotation read_text(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value());
  auto a = read_wire(*value);
  EXPECT_TRUE(a.has_value()) << (a ? "" : a.error().message);
  return a ? *a : Annotation{};
}

TEST(AnnotationWire, DefaultsAndNormalisedRectangles) {
  // Members that are unset or at their default, such as opacity, are left out of the text; the
  // stroke width is written even at its default.
  EXPECT_EQ(to_wire(Annotation::make(AnnotationKind::text)), R"({"kind":"text","color":"red","stroke_width":4})");

  auto box = Annotation::make(AnnotationKind::box);
  box.x = 10, box.y = 20.5, box.width = -30, box.height = 40;
  // Passing the annotation its own geometry stores it normalised: from x 10 with width -30 it
  // spans -20 to 10.
  box.set_geometry(*box.geometry());
  EXPECT_EQ(*box.x, -20);
  EXPECT_EQ(*box.width, 30);
  EXPECT_EQ(to_wire(box), R"({"kind":"box","color":"red","stroke_width":4,"x":-20,"y":20.5,"width":30,"height":40})");
}

TEST(AnnotationWire, NumbersFollowTheWireRule) {
  EXPECT_EQ(json::to_compact(wire_number(12.0)), "12");
  EXPECT_EQ(json::to_compact(wire_number(-3.0)), "-3");
  // Negative zero must lose its sign, as "-0" would be a different text for an equal value.
  EXPECT_EQ(json::to_compact(wire_number(-0.0)), "0");
  EXPECT_EQ(json::to_compact(wire_number(12.5)), "12.5");
  // 2^53 is the largest value tested in integer form; the next double, 2 higher, is already
  // written as floating point.
  EXPECT_EQ(json::to_compact(wire_number(9007199254740992.0)), "9007199254740992");
  EXPECT_EQ(json::to_compact(wire_number(9007199254740994.0)), "9.007199254740994e+15");
  // JSON has no NaN or infinity, so null stands for both.
  EXPECT_EQ(json::to_compact(wire_number(std::nan(""))), "null");
  EXPECT_EQ(json::to_compact(wire_number(-std::numeric_limits<double>::infinity())), "null");
  // Points follow another rule than wire_number: a whole coordinate keeps its ".0".
  EXPECT_EQ(point_wire({3, 1.5}), R"({"x":3.0,"y":1.5})");

  auto line = Annotation::make(AnnotationKind::line);
  // One bad coordinate is written as null and reads back as unset, while its neighbours survive.
  line.x1 = std::nan(""), line.y1 = 1, line.x2 = 2, line.y2 = 3;
  const auto back = read_text(to_wire(line));
  EXPECT_FALSE(back.x1.has_value());
  EXPECT_EQ(back.y1, 1);
}

TEST(AnnotationWire, EveryKindRoundTrips) {
  for (std::size_t k = 0; k < kKindNames.size(); ++k) {
    // The index is cast to the enum, so the kinds must be numbered from 0 without gaps, one for
    // each name.
    auto a = Annotation::make(static_cast<AnnotationKind>(k));
    a.label = "A1";
    a.replaces = "A2";
    a.color = AnnotationColor::purple;
    a.stroke_width = 2.5;
    // Members of several geometries are set at once, so the test also shows that none is dropped
    // because the kind does not use it.
    a.x = 1, a.y = 2.25, a.width = 3, a.height = 4;
    // 6e20 lies beyond the integer form and 0.1 has no exact binary value; both must still come
    // back as the same double.
    a.x1 = -1, a.y1 = 5, a.x2 = 6e20, a.y2 = 0.1;
    a.points = PointList{{1, 2}, {3.5, 4}};
    a.text = "héllo \"quoted\"";
    a.font_size = 18;
    a.text_color = AnnotationColor::white;
    auto back = read_text(to_wire(a));
    // The comparison below covers id as well, so the fresh one is replaced first.
    back.id = a.id;  // the read record gets a fresh identity
    EXPECT_EQ(back, a) << kKindNames[k];
    EXPECT_NE(read_text(to_wire(a)).id, a.id);
  }
}

TEST(AnnotationWire, ReadingRefusesWhatTheFormForbids) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The messages list the accepted names in order, so adding or moving a kind or colour changes
  // the expected text. Names are case-sensitive, as "Box" shows.
  const Case cases[] = {
      {R"({"kind":"box","color":"red"})", "missing field `stroke_width`"},
      {R"({"kind":"Box","color":"red","stroke_width":4})",
       "unknown variant `Box`, expected one of `arrow`, `box`, `ellipse`, `triangle`, `line`, `freehand`, `text`, "
       "`highlight`, `redact`, `pixelate`, `number`"},
      {R"({"kind":"box","color":"pink","stroke_width":4})",
       "unknown variant `pink`, expected one of `red`, `orange`, `yellow`, `green`, `blue`, `purple`, `white`, "
       "`black`"},
      {R"({"kind":"box","color":"red","stroke_width":"4"})", "invalid type: string \"4\", expected f64"},
      {R"({"kind":"freehand","color":"red","stroke_width":4,"points":[{"x":1}]})", "missing field `y`"},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.text);
    ASSERT_TRUE(value) << c.text;
    auto a = read_wire(*value);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error().message, c.message) << c.text;
  }
  // A repeated member is already refused by the parser, before read_wire sees it.
  EXPECT_FALSE(json::parse(R"({"kind":"box","kind":"box","color":"red","stroke_width":4})"));

  // Reading is lenient elsewhere: an unknown member is ignored, null counts as absent, and a point
  // may be an array or an object, even within one list.
  const auto extra = read_text(R"({"kind":"box","color":"red","stroke_width":4,"shadow":true,"x":null,
                                   "points":[[1,2],{"x":3,"y":4}]})");
  EXPECT_FALSE(extra.x.has_value());
  EXPECT_EQ(extra.points, (PointList{{1, 2}, {3, 4}}));
  EXPECT_EQ(extra.opacity, 1.0);

  // The array form is in the order red, green, blue, alpha; the object form must name alpha too.
  auto rgba = read_rgba(*json::parse("[1, 0.5, 0, 1]"));
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->green, 0.5);
  EXPECT_EQ(read_rgba(*json::parse(R"({"red":1,"green":1,"blue":1})")).error().message, "missing field `alpha`");
}

TEST(AnnotationColors, HexAndNearestPreset) {
  // 0.5 · 255 = 127.5 rounds up to 128, hex 80.
  EXPECT_EQ((AnnotationRgba{1, 0.5, 0, 1}).hex_string(), "#FF8000");
  // Alpha is left out when it rounds to 255: 0.999 gives 254.7 and is dropped, while 0.998 on the
  // next line gives 254.5, just below the half, and is written as FE.
  EXPECT_EQ((AnnotationRgba{1, 0.5, 0, 0.999}).hex_string(), "#FF8000");
  EXPECT_EQ((AnnotationRgba{1, 0.5, 0, 0.998}).hex_string(), "#FF8000FE");
  EXPECT_EQ((AnnotationRgba{1, 0, 0, 0.5}).hex_string(), "#FF000080");

  struct Case {
    AnnotationRgba rgba;
    AnnotationColor expected;
  };
  const double nan = std::nan("");
  // NaN components must still produce a preset, and white with alpha 0 must still be white.
  const Case cases[] = {
      {{1, 0.2, 0.2, 1}, AnnotationColor::red},      {{0.5, 0.5, 0.5, 1}, AnnotationColor::green},
      {{0.5, 0.5, 1.0, 1}, AnnotationColor::purple}, {{nan, nan, nan, 1}, AnnotationColor::red},
      {{1, 1, 1, 0}, AnnotationColor::white},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rgba.nearest_preset(), c.expected) << c.rgba.hex_string();
}

TEST(AnnotationRecord, RenderableByGeometry) {
  // A box of zero width draws nothing, whereas a line with coinciding ends still counts as
  // renderable.
  auto box = Annotation::with_geometry(AnnotationKind::box, Rect::of(0, 0, 0, 5));
  EXPECT_FALSE(box.is_renderable());
  EXPECT_TRUE(Annotation::with_geometry(AnnotationKind::line, Segment{{3, 3}, {3, 3}}).is_renderable());
  // A freehand stroke needs more than one point.
  EXPECT_FALSE(Annotation::with_geometry(AnnotationKind::freehand, PointList{{1, 1}}).is_renderable());
  auto number = Annotation::with_geometry(AnnotationKind::number, Anchor{{5, 5}});
  // A position is not enough for a number: it also needs its text.
  EXPECT_FALSE(number.is_renderable());
  number.text = "3";
  EXPECT_TRUE(number.is_renderable());
  EXPECT_FALSE(Annotation::make(AnnotationKind::arrow).is_renderable());
}

TEST(AnnotationRecord, NonFiniteNumbersAreNotRenderable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  EXPECT_FALSE(Annotation::with_geometry(AnnotationKind::box, Rect::of(inf, 0, 5, 5)).is_renderable());
  EXPECT_FALSE(Annotation::with_geometry(AnnotationKind::redact, Rect::of(0, 0, nan, 5)).is_renderable());
  EXPECT_FALSE(Annotation::with_geometry(AnnotationKind::arrow, Segment{{0, 0}, {inf, 3}}).is_renderable());
  EXPECT_FALSE(Annotation::with_geometry(AnnotationKind::line, Segment{{nan, 0}, {1, 3}}).is_renderable());
  auto text = Annotation::with_geometry(AnnotationKind::text, Anchor{{-inf, 5}});
  // The text is filled in so that the infinite position is the sole reason left for the refusal.
  text.text = "hi";
  EXPECT_FALSE(text.is_renderable());
  // A negative size is finite and normalises to a real area, so it must not be mistaken for bad
  // input.
  EXPECT_TRUE(Annotation::with_geometry(AnnotationKind::ellipse, Rect::of(-3, -3, -5, 5)).is_renderable());
}

TEST(AnnotationRecord, MergedOverKeepsIdentityAndClearsStaleExactColours) {
  auto base = Annotation::with_geometry(AnnotationKind::box, Rect::of(1, 2, 3, 4));
  // The exact colour belongs to the base's named colour, red by default, so an edit to blue must
  // drop it.
  base.custom_color = AnnotationRgba{0.1, 0.2, 0.3, 1};
  base.opacity = 0.4;
  base.label = "A1";
  auto edit = Annotation::make(AnnotationKind::box);
  edit.color = AnnotationColor::blue;
  edit.replaces = "A1";
  auto merged = edit.merged_over(base);
  EXPECT_EQ(merged.id, base.id);
  EXPECT_EQ(merged.color, AnnotationColor::blue);
  EXPECT_FALSE(merged.custom_color);
  // What the edit leaves unset, here position and opacity, comes from the base.
  EXPECT_EQ(merged.x, 1);
  EXPECT_EQ(merged.opacity, 0.4);
  // Neither the base's label nor the edit's replaces carries over into the result.
  EXPECT_FALSE(merged.label);
  EXPECT_FALSE(merged.replaces);

  // With the same named colour as the base the edit changes no colour, so the exact one is kept.
  edit.color = AnnotationColor::red;
  EXPECT_TRUE(edit.merged_over(base).custom_color);
}

TEST(AnnotationRecord, RedactionsAreNeverSeeThrough) {
  auto box = Annotation::with_geometry(AnnotationKind::box, Rect::of(0, 0, 10, 10));
  box.opacity = 0.3;
  box.custom_color = AnnotationRgba{0, 0, 0, 0.2};
  box.fill = AnnotationRgba{0, 0, 0, 0.1};
  // Boxes keep their translucency; the opaque rule depends on the kind.
  EXPECT_EQ(box.effective_opacity(), 0.3);

  auto edit = Annotation::make(AnnotationKind::redact);
  // Red equals the box's named colour, so the exact colour survives the merge and its alpha can be
  // checked.
  edit.color = AnnotationColor::red;
  auto redaction = edit.merged_over(box);
  EXPECT_EQ(redaction.kind, AnnotationKind::redact);
  // Opacity, exact colour and fill are each raised to opaque, since one translucent part could let
  // the content show through.
  EXPECT_EQ(redaction.opacity, 1.0);
  EXPECT_EQ(redaction.custom_color->alpha, 1.0);
  EXPECT_EQ(std::get<AnnotationRgba>(*redaction.fill).alpha, 1.0);

  // A redaction stored translucent by someone else is still drawn opaque.
  redaction.opacity = 0.1;
  redaction.custom_color->alpha = 0.5;
  EXPECT_EQ(redaction.effective_opacity(), 1.0);
  EXPECT_EQ(redaction.effective_custom_color()->alpha, 1.0);
}

TEST(AnnotationRecord, ScaledAndDescribed) {
  auto text = Annotation::with_geometry(AnnotationKind::text, Anchor{{10, 20}});
  text.font_size = 12;
  text.arrow_curvature = 3;
  const auto doubled = text.scaled(2);
  // Positions are multiplied from the image origin, so x 10 becomes 20; handles::scale instead
  // keeps the centre in place.
  EXPECT_EQ(doubled.x, 20);
  EXPECT_EQ(doubled.stroke_width, 8);
  EXPECT_EQ(doubled.font_size, 24);
  // Curvature is a length and doubles along with the stroke and font.
  EXPECT_EQ(doubled.arrow_curvature, 6);
  EXPECT_EQ(text.scaled(1), text);

  auto box = Annotation::make(AnnotationKind::box);
  box.x = 10.7, box.y = 20, box.width = 30, box.height = -40;
  box.opacity = 0.5;
  // The description normalises first, y 20 with height -40 becoming y -20 and height 40, then cuts
  // 10.7 to 10.
  EXPECT_EQ(box.short_description(), "box red x:10 y:-20 w:30 h:40 opacity:50%");

  auto arrow = Annotation::with_geometry(AnnotationKind::arrow, Segment{{1.9, -2.9}, {3, 4}});
  arrow.points = PointList{{0, 0}, {1, 1}};
  arrow.text = "Save";
  arrow.custom_color = AnnotationRgba{1, 0.5, 0, 1};
  arrow.fill = AnnotationColor::blue;
  // Coordinates are cut towards zero, so -2.9 reads -2, not -3. Opacity is not mentioned here
  // because it is at its default.
  EXPECT_EQ(arrow.short_description(), "arrow red (1,-2)→(3,4) 2 pts “Save” exact:#FF8000 fill:blue");
}

TEST(Geometry, DebugText) {
  EXPECT_EQ(geometry::debug_string(Rect::of(1, 2, 3, 4)),
            "Rect { origin: Point { x: 1.0, y: 2.0 }, size: Size { width: 3.0, height: 4.0 } }");
  // The null rectangle survives normalising and leaves the other operand of a union unchanged,
  // which makes it a usable starting value for collecting bounds.
  const Rect empty = Rect::null();
  EXPECT_EQ(empty.normalized(), empty);
  EXPECT_EQ(empty.union_with(Rect::of(1, 2, 3, 4)), Rect::of(1, 2, 3, 4));
}

}  // namespace
}  // namespace quorbit::core::annotation
