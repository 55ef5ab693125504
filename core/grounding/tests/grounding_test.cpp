// Grounding candidates, text matching, relationship lines, the analyzer and the
// resolution of grounded plans into annotations.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/grounding/analyzer.h"
#include "core/grounding/grounded_plan.h"

namespace quorbit::core::grounding {
namespace {

using S = CandidateSource;

// Builds a candidate with a rectangle; its point keeps the default, so the code under test sees
// only bounds.
GroundingCandidate rect(std::string id, S source, Rect r, std::string label = "") {
  GroundingCandidate c;
  c.id = std::move(id);
  c.source = source;
  c.rect = r;
  c.label = std::move(label);
  return c;
}
// Builds a candidate with a point and leaves its rectangle at the default. The plan tests rely on
// this to reach the paths for targets without bounds.
GroundingCandidate point(std::string id, S source, Point p, std::string label = "pointer pause") {
  GroundingCandidate c;
  c.id = std::move(id);
  c.source = source;
  c.point = p;
  c.label = std::move(label);
  return c;
}

// A platform with scripted analyses and a fixed-width font (0.6 em per character, 1.2 em high).
class ScriptedPlatform : public GroundingPlatform {
 public:
  // The label is the first byte in decimal, so an image {1} yields "1" and a test can tell which
  // image a result came from.
  std::expected<VisionObservations, std::string> analyze_image(std::span<const std::uint8_t> png) override {
    // Counted before the empty check, so a failed analysis counts as well.
    ++analyses;
    if (png.empty()) return std::unexpected("The screenshot could not be analysed.");
    VisionObservations v;
    v.text.push_back(rect("T1", S::RecognizedText, Rect::of(0, 0, 10, 10), std::to_string(png[0])));
    return v;
  }
  // Sizes follow from the byte count: "Total due" at 24 pixels measures 0.6 * 24 * 9 = 129.6 wide
  // and 28.8 high.
  geometry::Size measure_text(std::string_view text, double size) const override {
    return {0.6 * size * static_cast<double>(text.size()), 1.2 * size};
  }
  int analyses = 0;
};

TEST(TextMatch, SimilarityAndScore) {
  struct Case {
    const char* a;
    const char* b;
    std::int64_t expected;
  };
  // Pins exact scores: one wrong or missing letter in a longer word costs 28 points, while "sav"
  // for "save" gets nothing. Swapped letters give 55 in "downlaod" but 0 in "pirnter".
  const Case cases[] = {{"save", "save", 100},     {"sav", "save", 0},          {"cancel", "cancelled", 82},
                        {"button", "buttun", 72},  {"settings", "setings", 72}, {"download", "downlaod", 55},
                        {"printer", "pirnter", 0}, {"close", "clone", 72}};
  for (const auto& c : cases) EXPECT_EQ(text_match::similarity(c.a, c.b), c.expected) << c.a << " " << c.b;
  // A label found in the request scores 100 whatever its case. "T3 button" scores 0 although the
  // request contains it word for word.
  EXPECT_EQ(text_match::score("the safari icon", "Safari"), 100);
  EXPECT_EQ(text_match::score("the T3 button", "T3 button"), 0);

  // Text inside a control raises the control's relevance.
  const std::vector<GroundingCandidate> scene = {
      rect("E1", S::AccessibilityElement, Rect::of(0, 0, 100, 40), "AXButton"),
      rect("T1", S::RecognizedText, Rect::of(10, 10, 40, 20), "Save [confidence 98%]")};
  // E1's own label does not mention saving; T1 lies inside it and matches "save". The expected 112
  // is above the 100 of a full text match.
  EXPECT_EQ(text_match::relevance(scene[0], "circle the save button", scene), 112);
}

TEST(Relationships, ContainmentPausesAndDirections) {
  // The rectangles are nested on purpose: W1 holds E2, and E2 holds both E3 and T4. P1 at (15, 15)
  // falls in E3 but left of T4, which starts at x = 20; P2 is outside them all.
  const std::vector<GroundingCandidate> scene = {
      point("P1", S::PointerPause, {15, 15}),
      point("P2", S::PointerPause, {900, 900}),
      rect("W1", S::Window, Rect::of(0, 0, 500, 500), "Mail"),
      rect("E2", S::AccessibilityElement, Rect::of(10, 10, 100, 30), "AXButton \"Send\""),
      rect("E3", S::AccessibilityElement, Rect::of(12, 12, 5, 5), "tiny"),
      rect("T4", S::RecognizedText, Rect::of(20, 15, 40, 10), "Send"),
  };
  const auto lines = relationship_lines(scene, "box the send button");
  // An assertion that stops the test, because the next lines index the first three entries.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "T4 is inside E2, W1");
  EXPECT_EQ(lines[1], "P1 is inside E3, E2, W1 (smallest first)");
  // With no rectangle around P2, the line names the nearest ones instead: W1, whose corner is at
  // (500, 500), comes before E2, which ends at (110, 40).
  EXPECT_EQ(lines[2], "P2 is nearest to W1, E2");
  EXPECT_EQ(lines.size(), 3u);  // no direction word

  const auto near = relationship_lines(scene, "the button next to send");
  // "next to" in the request adds lines about nearness; the position is left open, so only
  // presence is checked.
  EXPECT_NE(std::find(near.begin(), near.end(), "E2 is near T4"), near.end());
  const auto left = relationship_lines(scene, "what is left of send");
  // W1 encloses the "Send" text, so it must not be offered as lying to one side of it.
  for (const auto& l : left) EXPECT_FALSE(l.starts_with("W1 is")) << l;

  // Identifiers come back in upper case, in order of first mention and once each: "t3" gives T3,
  // "[P1]" loses its brackets, and the second "t3" adds nothing.
  EXPECT_EQ(ordered_candidate_ids("circle t3 and [P1] then t3",
                                  {point("P1", S::PointerPause, {}), rect("T3", S::RecognizedText, {})}),
            (std::vector<std::string>{"T3", "P1"}));
  // Sorting compares bytes, not numbers, so T10 precedes T2 because '1' is less than '2'.
  EXPECT_EQ(sorted({"T2", "T10", "E1"}), "E1, T10, T2");
}

TEST(Analyzer, CachesThreeAnalysesMostRecentFirst) {
  ScriptedPlatform platform;
  LocalGroundingAnalyzer analyzer;
  const std::vector<std::uint8_t> a{1}, b{2}, c{3}, d{4}, empty;
  // Fills the cache with three different keys, leaving the order 3, 2, 1 with the newest first.
  for (const auto* png : {&a, &b, &c}) ASSERT_TRUE(analyzer.cached_vision(std::to_string((*png)[0]), platform, *png));
  // After this hit the order is 1, 3, 2, which makes "2" the next to go. The platform is not asked
  // again, so the count stays at three.
  EXPECT_EQ(analyzer.cached_vision("1", platform, a)->text[0].label, "1");  // hit: moves to the front
  EXPECT_EQ(platform.analyses, 3);
  ASSERT_TRUE(analyzer.cached_vision("4", platform, d));  // evicts "2"
  EXPECT_EQ(analyzer.cached(), 3u);
  // "2" was dropped, so it is analysed afresh: three first analyses, one for "4" and this one make
  // five.
  ASSERT_TRUE(analyzer.cached_vision("2", platform, b));
  EXPECT_EQ(platform.analyses, 5);
  // A failure passes the platform's sentence through unchanged, and the cache still holds three
  // entries.
  EXPECT_EQ(analyzer.cached_vision("x", platform, empty).error(), "The screenshot could not be analysed.");
  EXPECT_EQ(analyzer.cached(), 3u);
}

TEST(Analyzer, AssemblesTheScene) {
  trail::TrailAnalysis t;
  t.pauses.push_back({1, {50, 50}, 1});
  // A line stroke becomes three candidates: its bounds G2 and its two endpoints G2S and G2E, all
  // built from the stroke's number.
  trail::StrokeGesture g;
  g.number = 2;
  g.shape = trail::StrokeShape::Line;
  g.rect = Rect::of(0, 90, 100, 4);
  g.start = {0, 92};
  g.end = {100, 92};
  t.strokes.push_back(g);
  auto box = annotation::Annotation::with_geometry(annotation::AnnotationKind::box, Rect::of(40, 40, 20, 20));
  // The annotation's label serves as its candidate identifier, and is also what the selection
  // passed below refers to.
  box.label = "A1";
  const std::vector<annotation::Annotation> annotations = {box};
  const std::vector<std::pair<std::string, Rect>> windows = {{"Mail — Inbox", Rect::of(0, 0, 1000, 800)}};
  VisionObservations vision;
  vision.text.push_back(rect("T1", S::RecognizedText, Rect::of(42, 42, 10, 8), "Save [confidence 97%]"));
  vision.rectangles.push_back(
      rect("D1", S::DetectedRectangle, Rect::of(40, 40, 30, 30), "locally detected rectangular boundary"));
  const std::vector<GroundingCandidate> salient = {rect("O1", S::SalientObject, Rect::of(0, 0, 10, 10))};
  // E9 and E7 share rectangle and label, so only one survives. The remaining two are numbered anew
  // as E1 and E2, so the incoming identifiers do not reach the scene.
  const std::vector<GroundingCandidate> ax = {rect("E9", S::AccessibilityElement, Rect::of(40, 40, 30, 30), "AXButton"),
                                              rect("E7", S::AccessibilityElement, Rect::of(40, 40, 30, 30), "AXButton"),
                                              rect("E8", S::AccessibilityElement, Rect::of(0, 0, 5, 5), "AXImage")};
  const auto scene =
      assemble_scene(SceneInputs{"save", t, annotations, windows, vision, salient, ax, 1000, 800, "A1", true});
  std::vector<std::string> ids;
  for (const auto& c : scene.candidates) ids.push_back(c.id);
  // The order is part of the expectation: pointer marks, annotations, windows, text, detected
  // rectangles, then accessibility elements. The salient O1 is not among them.
  EXPECT_EQ(ids, (std::vector<std::string>{"P1", "G2", "G2S", "G2E", "A1", "W1", "T1", "D1", "E1", "E2"}));
  EXPECT_EQ(scene.candidate("A1")->label, "box red SELECTED");
  EXPECT_EQ(scene.candidate("G2")->label, "drawn line gesture bounds");
  // T1 spans (42, 42) to (52, 50) and so lies inside D1. Its text is appended to D1's label
  // without the confidence suffix.
  EXPECT_EQ(scene.candidate("D1")->label, "locally detected rectangular boundary; contains OCR \"Save\"");
  EXPECT_EQ(scene.candidate("E1")->label, "AXButton; contains OCR \"Save\"");
  // E2 covers only the corner up to (5, 5), where there is no text, so its label stays bare.
  EXPECT_EQ(scene.candidate("E2")->label, "AXImage");
  EXPECT_TRUE(scene.accessibility_available);

  trail::TrailAnalysis lasso;
  lasso.regions.push_back({1, Rect::of(100, 100, 10, 10), 1});
  // The crop is the lasso with 24 pixels added on each side: 100 - 24 = 76, and 10 + 48 = 58.
  EXPECT_EQ(saliency_crop(lasso, 1000, 800), Rect::of(76, 76, 58, 58));
  EXPECT_FALSE(saliency_crop(t, 1000, 800));  // a line stroke is no region
  // An element 3 wide gives no rectangle even though it lies wholly within the window.
  EXPECT_FALSE(accessibility_image_rect(Rect::of(0, 0, 3, 50), Rect::of(0, 0, 500, 400), 1000, 800));
  // The 500 by 400 window maps to a 1000 by 800 image, a factor of 2. The element becomes (-20,
  // 20, 60, 40), and cutting off the 20 pixels left of the image leaves a width of 40.
  EXPECT_EQ(accessibility_image_rect(Rect::of(-10, 10, 30, 20), Rect::of(0, 0, 500, 400), 1000, 800),
            Rect::of(0, 20, 40, 40));
}

TEST(Analyzer, RanksRecognisedText) {
  std::vector<GroundingCandidate> text;
  // Fifty-five texts exceed the limit of 40, and only T30 matches the request, so both the cut and
  // the ranking show.
  for (int i = 1; i <= 55; ++i) {
    text.push_back(
        rect(fmt::format("T{}", i), S::RecognizedText, Rect::of(i * 10.0, 700, 8, 8), i == 30 ? "Invoice" : "word"));
  }
  const auto ranked = prioritized_ocr(text, "box the invoice", {}, 1000, 800);
  ASSERT_EQ(ranked.size(), 40u);
  EXPECT_EQ(ranked[0].id, "T30");
  EXPECT_EQ(ranked[1].id, "T1");
  EXPECT_EQ(ranked[2].id, "T10");  // equal keys in byte order

  trail::TrailAnalysis corner;
  // The image diagonal D is about 1281, so 0.22 D is about 282, while all texts sit at y = 700.
  // Distance outweighs wording here: even the matching "Invoice" is dropped.
  corner.pauses.push_back({1, {0, 0}, 1});
  EXPECT_TRUE(prioritized_ocr(text, "box the invoice", corner, 1000, 800).empty());  // all farther than 0.22 D
}

TEST(GroundedPlan, ResolvesOperationsOrSaysWhyNot) {
  // Const is enough because resolving a plan only measures text; image analysis is not a const
  // method.
  const ScriptedPlatform platform;
  GroundingScene scene;
  scene.width = 1000;
  scene.height = 800;
  scene.candidates = {
      point("P1", S::PointerPause, {500, 400}),
      rect("T3", S::RecognizedText, Rect::of(100, 100, 200, 20), "Total"),
      rect("R1", S::Lasso, Rect::of(0, 0, 300, 60), "lasso region"),
      rect("G1", S::GestureBounds, Rect::of(10, 300, 200, 10), "drawn line gesture bounds"),
      point("G1S", S::GestureEndpoint, {10, 305}, "drawn gesture start"),
      point("G1E", S::GestureEndpoint, {210, 302}, "drawn gesture end"),
      rect("A1", S::ExistingAnnotation, Rect::of(0, 0, 40, 30), "box red"),
  };
  // Attaches annotation facts to the last candidate, so A1 must stay at the end of the list above.
  scene.candidates.back().annotation = AnnotationFacts{};

  const auto op = [](AnnotationKind kind) {
    GroundedOperation o;
    o.kind = kind;
    return o;
  };
  GroundedOperation boxed = op(AnnotationKind::box);
  boxed.target = "T3";
  boxed.padding = 500;
  const auto box = grounded_plan::annotation_for(boxed, scene, platform);
  EXPECT_EQ(box->geometry(), annotation::AnnotationGeometry(Rect::of(0, 0, 400, 220)));  // padding 100, clipped

  // P1 is a bare point, so a box on it has no bounds to take.
  boxed.target = "P1";
  EXPECT_EQ(grounded_plan::annotation_for(boxed, scene, platform).error().message(),
            "The local tools could not find rectangular bounds for the requested box. Point more precisely, draw a "
            "lasso, or turn off Local Grounding.");
  // Replacing A1 lends the box a size: 40 by 30 centred on (500, 400) starts at (480, 385), and
  // the clamped padding then widens it.
  boxed.replaces = "A1";
  EXPECT_EQ(grounded_plan::annotation_for(boxed, scene, platform)->geometry(),
            annotation::AnnotationGeometry(Rect::of(380, 285, 240, 230)));  // A1's size grown by 100 on each side

  GroundedOperation underline = op(AnnotationKind::line);
  underline.target = "T3";
  underline.stroke_width = 4;
  // The line runs along T3 from its left edge 100 to its right edge 300, two pixels below its
  // bottom edge at 120.
  EXPECT_EQ(grounded_plan::annotation_for(underline, scene, platform)->geometry(),
            annotation::AnnotationGeometry(annotation::Segment{{100, 122}, {300, 122}}));
  // For a drawn line the gesture's own endpoints are used, slant included, rather than the lower
  // edge of its bounds.
  underline.target = "G1";
  EXPECT_EQ(grounded_plan::annotation_for(underline, scene, platform)->geometry(),
            annotation::AnnotationGeometry(annotation::Segment{{10, 305}, {210, 302}}));

  GroundedOperation arrow = op(AnnotationKind::arrow);
  // The identifier is absent from the scene, and the error must repeat it to the user.
  arrow.from = "X9";
  arrow.to = "T3";
  arrow.stroke_width = 250;
  EXPECT_EQ(grounded_plan::annotation_for(arrow, scene, platform).error().message(),
            "The model selected unknown local target X9. Nothing was uploaded or changed.");
  arrow.from = "R1";
  // A stroke width of 250 is cut to 100 rather than refused.
  EXPECT_EQ(grounded_plan::annotation_for(arrow, scene, platform)->stroke_width, 100);
  arrow.from.reset();
  EXPECT_EQ(grounded_plan::annotation_for(arrow, scene, platform).error().message(),
            "The local tools need two identifiable endpoints for a arrow.");

  GroundedOperation label = op(AnnotationKind::text);
  label.text = "Total due";
  label.target = "R1";
  // With no font size given and a target of 300 by 60, the size is fitted to the rectangle, so the
  // test checks a range instead of one value.
  const auto fitted = grounded_plan::annotation_for(label, scene, platform);
  EXPECT_GE(*fitted->font_size, 8);
  EXPECT_LE(*fitted->font_size, 60);
  label.target = "P1";
  // A point offers no rectangle to fit into, so the default of 24 applies; an explicit size is
  // honoured up to 160.
  EXPECT_EQ(grounded_plan::annotation_for(label, scene, platform)->font_size, 24);
  label.font_size = 400;
  EXPECT_EQ(grounded_plan::annotation_for(label, scene, platform)->font_size, 160);
  label.target.reset();
  EXPECT_EQ(grounded_plan::annotation_for(label, scene, platform).error().message(),
            "The local tools could not find a position for the requested text.");

  GroundedPlan plan;
  // T3 exists in the scene but is recognised text. Only annotations can be deleted, so it counts
  // as unknown.
  plan.deletions = {"T3"};
  EXPECT_EQ(grounded_plan::resolve(plan, scene, platform).error(),
            (GroundedPlanError{GroundedPlanError::Kind::UnknownTarget, "T3"}));

  GroundedOperation described = op(AnnotationKind::box);
  described.target = "E1";
  described.padding = 6;
  // Padding is printed with one decimal and left out when zero, as the arrow below shows. No scene
  // is needed, so E1 need not exist.
  EXPECT_EQ(described.short_description(), "box target=E1 color=red padding=6.0");
  GroundedOperation segment = op(AnnotationKind::arrow);
  segment.from = "P1";
  segment.to = "E2";
  EXPECT_EQ(segment.short_description(), "arrow from=P1 to=E2 color=red");
  // Shrinking 20 pixels by 11 on each side would leave a width of -2, which must give the null
  // rectangle.
  EXPECT_EQ(grounded_plan::padded_within_image(Rect::of(10, 10, 20, 20), scene, -11), Rect::null());
}

}  // namespace
}  // namespace quorbit::core::grounding
