// Number markers, step counters, label edits and actions on a dragged region.
#include <gtest/gtest.h>

#include "core/intent/label_edit.h"
#include "core/intent/number_marker.h"

namespace quorbit::core::intent {
namespace {

using C = annotation::AnnotationColor;
using K = annotation::AnnotationKind;
using geometry::Point;
using geometry::Rect;

TEST(NumberMarker, SingleMarkers) {
  struct Case {
    const char* text;
    std::optional<std::string> number;
  };
  // Sound-alikes count as numbers: "to" gives 2 and "end of form" gives 4. The result is the plain
  // value, so "07" becomes "7". A trailing "here" or a value over 99 leaves no marker.
  const Case cases[] = {
      {"Five", "5"},        {"add number 12", "12"}, {"to", "2"},
      {"end of form", "4"}, {"add a number", {}},    {"add number 3 here", {}},
      {"please, and", {}},  {"label [P2] 07", "7"},  {"number 100", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = NumberMarkerIntent::parse(c.text);
    EXPECT_EQ(parsed ? std::optional(parsed->text) : std::nullopt, c.number) << c.text;
  }
  // Digits are accepted up to 99 and may carry a plus sign but not a minus. Number words are known
  // at twenty but not at thirty.
  EXPECT_EQ(number_value("99"), 99u);
  EXPECT_EQ(number_value("+7"), 7u);
  EXPECT_FALSE(number_value("100"));
  EXPECT_EQ(number_value("twenty"), 20u);
  EXPECT_FALSE(number_value("thirty"));
  EXPECT_FALSE(number_value("-3"));
}

TEST(StepCounter, RequestsToNumberPlaces) {
  struct Case {
    const char* text;
    std::optional<StepCounterIntent> expected;
  };
  // The fields are start, count and colour. "1 to 4" becomes start 1, count 4, and "5, 6, 7"
  // becomes start 5, count 3; descending ranges and gaps are refused. An empty start leaves the
  // first number to the caller of annotations().
  const Case cases[] = {
      {"Number these", StepCounterIntent{{}, {}, C::red}},
      {"Add steps 1 to 4 in green", StepCounterIntent{1u, 4u, C::green}},
      {"steps 3 to 1", std::nullopt},
      {"Number them 5, 6, 7", StepCounterIntent{5u, 3u, C::red}},
      {"number them 5, 7", std::nullopt},
      {"Add 3 steps", StepCounterIntent{{}, 3u, C::red}},
      {"Number them starting at 5", StepCounterIntent{5u, {}, C::red}},
      {"Number these 3", std::nullopt},
      {"number these in red and blue", std::nullopt},
      {"Don't number these", std::nullopt},
      {"number these without labels", std::nullopt},
      {"move the numbers", std::nullopt},
      {"Label these places", StepCounterIntent{{}, {}, C::red}},
      {"label these buttons", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StepCounterIntent::parse(c.text), c.expected) << c.text;
}

TEST(StepCounter, PlacesAndMarkers) {
  trail::TrailAnalysis t;
  // Five pauses meet a count of 3 below: the last three are used, in the order they were made.
  for (int i = 0; i < 5; ++i) t.pauses.push_back({static_cast<unsigned>(i + 1), Point{10.0 * i, 0}, 1.0 + i});
  const StepCounterIntent three{{}, 3u, C::red};
  EXPECT_EQ(three.locations(t), (std::vector<Point>{{20, 0}, {30, 0}, {40, 0}}));

  // The third value orders the regions: 2 comes before 9, so the centre of region 2, (210, 110),
  // leads. The five pauses no longer count.
  t.regions.push_back({1, Rect::of(100, 100, 20, 20), 9});
  t.regions.push_back({2, Rect::of(200, 100, 20, 20), 2});
  EXPECT_EQ(StepCounterIntent{}.locations(t), (std::vector<Point>{{210, 110}, {110, 110}}));  // lassos win, by time

  trail::TrailAnalysis one;
  one.pauses.push_back({1, Point{5, 5}, 3});
  one.regions.push_back({1, Rect::of(0, 0, 10, 10), 1});
  // With a single region the pause counts as well. The region's centre and the pause are both (5,
  // 5), yet they stay two separate places.
  EXPECT_EQ(StepCounterIntent{}.locations(one), (std::vector<Point>{{5, 5}, {5, 5}}));

  // The intent has no start, so numbering begins at the 7 passed in. Centres are kept 21.2 pixels
  // inside the image: x 5 moves to 21.2 and y 595 to 578.8.
  const auto markers = StepCounterIntent{{}, {}, C::blue}.annotations({{5, 300}, {500, 595}}, 7, 1000, 600);
  ASSERT_TRUE(markers);
  EXPECT_EQ((*markers)[0].text, "7");
  EXPECT_EQ((*markers)[1].text, "8");
  EXPECT_EQ((*markers)[0].font_size, 24);
  EXPECT_DOUBLE_EQ(*(*markers)[0].x, 21.2);
  EXPECT_DOUBLE_EQ(*(*markers)[1].y, 600 - 21.2);
  EXPECT_EQ((*markers)[0].color, C::blue);
  // Starting at 98, three places would need the number 100, past the limit of 99, so no markers
  // are made at all. A single place is refused too.
  EXPECT_FALSE((StepCounterIntent{98u, {}, C::red}.annotations({{1, 1}, {2, 2}, {3, 3}}, 1, 1000, 600)));
  EXPECT_FALSE(StepCounterIntent{}.annotations({{1, 1}}, 1, 1000, 600));
}

TEST(LabelEdit, SizesAndColours) {
  struct Case {
    const char* text;
    std::optional<LabelEditIntent> expected;
  };
  // "a little bigger" is 1 + 0.3 * 0.45 = 1.135 and "way smaller" is 1 - 0.25 * 2.2 = 0.45. A
  // question is refused, but "whenever you can" before a command is not taken as one.
  const Case cases[] = {
      {"Make the labels a little bigger", LabelEditIntent{1.135, false, {}, {}}},
      {"Make all the badges way smaller", LabelEditIntent{0.45, true, {}, {}}},
      {"Resize the labels", std::nullopt},
      {"Make the label text white", LabelEditIntent{{}, false, {}, C::white}},
      {"make the label fill red", LabelEditIntent{{}, false, C::red, {}}},
      {"Make the label background yellow and the text black", LabelEditIntent{{}, false, C::yellow, C::yellow}},
      {"make the fill of every label red", std::nullopt},
      {"Can I make the labels bigger?", std::nullopt},
      {"don't make the labels red", std::nullopt},
      {"Make the arrow red", std::nullopt},
      {"whenever you can, make the labels bigger", LabelEditIntent{1.3, false, {}, {}}},
  };
  for (const auto& c : cases) {
    const auto parsed = LabelEditIntent::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->all, c.expected->all) << c.text;
    EXPECT_EQ(parsed->fill_color, c.expected->fill_color) << c.text;
    EXPECT_EQ(parsed->text_color, c.expected->text_color) << c.text;
    ASSERT_EQ(parsed->scale.has_value(), c.expected->scale.has_value()) << c.text;
    if (parsed->scale) {
      EXPECT_NEAR(*parsed->scale, *c.expected->scale, 1e-12) << c.text;
    }
  }

  auto box = Annotation::with_geometry(K::box, Rect::of(0, 0, 10, 10));
  box.text_color = C::green;
  box.custom_color = annotation::AnnotationRgba{0, 0, 0, 1};
  // On a box the fill colour lands in color, and the old custom_color is cleared so that it does
  // not remain beside the new preset.
  const auto edited = LabelEditIntent{{}, false, C::blue, C::white}.applying(box);
  EXPECT_EQ(edited.text_color, C::green);  // not a text or number
  EXPECT_EQ(edited.color, C::blue);
  EXPECT_FALSE(edited.custom_color);
}

TEST(CanvasSelection, ActionsOnADraggedRegion) {
  using A = CanvasSelectionAction::Kind;
  struct Case {
    const char* text;
    std::optional<A> kind;
  };
  // "this" or "mask" may follow the verb, but a named target such as "the word", or a second
  // action, leaves no result. "Number" alone starts a counter; with a value it becomes a single
  // marker.
  const Case cases[] = {
      {"Blur this", A::Blur},
      {"black out that area", A::Hide},
      {"crop", A::Crop},
      {"highlight and blur this", {}},
      {"Blur and hide", {}},
      {"blur mask", A::Blur},
      {"blur the word", {}},
      {"Number", A::Counter},
      {"number 3", A::NumberMarker},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto parsed = CanvasSelectionAction::parse(c.text);
    EXPECT_EQ(parsed ? std::optional(parsed->kind) : std::nullopt, c.kind) << c.text;
  }
  EXPECT_EQ(CanvasSelectionAction::parse("number 3")->number->text, "3");
}

}  // namespace
}  // namespace quorbit::core::intent
