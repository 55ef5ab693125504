// The accessibility hit test on a scripted tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "desktop/platform/screen_reading/accessibility.h"
#include "desktop/platform/screen_reading/tests/fake_tree.h"

namespace quorbit::platform::screen_reading {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A window at (100, 100) 800 x 600 points holding a group holding a "Save" button; the
// capture shows the window at twice the size (1600 x 1200 pixels).
struct Scene {
  core::ManualClock clock;
  int requests = 0;
  TreeBuilder tree{&clock, &requests};
  FakeService service;
  Node window = tree.node("AXWindow", core::geometry::Rect{100, 100, 800, 600}, {{"AXTitle", "Editor"}});
  Node group =
      TreeBuilder::add(window, tree.node("AXGroup", core::geometry::Rect{120, 120, 400, 200}, {{"AXTitle", ""}}));
  Node button =
      TreeBuilder::add(group, tree.node("AXButton", core::geometry::Rect{150, 150, 80, 30}, {{"AXTitle", "Save"}}));
  const core::geometry::Rect capture{100, 100, 800, 600};

  Scene() {
    service.at = [this](double x, double y) -> ElementRef {
      return x >= 150 && x < 230 && y >= 150 && y < 180 ? button : nullptr;
    };
  }
  AccessibilityObservations probe(std::vector<desktop::records::Point> points) {
    return analyze(service, clock, points, capture, 1600, 1200);
  }
};

std::vector<std::string> labels(const AccessibilityObservations& seen) {
  std::vector<std::string> out;
  for (const auto& e : seen.elements) out.push_back(e.id + " " + e.label);
  return out;
}

TEST(HitTest, GivesTheElementAndItsAncestorsInImagePixels) {
  Scene s;
  const auto seen = s.probe({{200, 130}});  // image pixels: the screen point (200, 165)
  EXPECT_TRUE(seen.available);
  EXPECT_THAT(labels(seen), ElementsAre("E1 AXButton \"Save\"", "E2 AXGroup", "E3 AXWindow \"Editor\""));
  EXPECT_EQ(seen.elements[0].rect, core::grounding::Rect::of(100, 100, 160, 60));
  EXPECT_EQ(seen.elements[0].source, core::grounding::CandidateSource::AccessibilityElement);
  EXPECT_FALSE(seen.elements[0].point);
}

TEST(HitTest, LabelsFromRoleTitleOrDescription) {
  Scene s;
  s.button->attributes = {{"AXDescription", "Close tab"}};  // no role, no title
  s.group->attributes = {{"AXRole", "AXGroup"}, {"AXDescription", "Toolbar"}};
  EXPECT_THAT(labels(s.probe({{200, 130}})),
              ElementsAre("E1 element \"Close tab\"", "E2 AXGroup \"Toolbar\"", "E3 AXWindow \"Editor\""));
}

TEST(HitTest, TwoPointsOnOneButtonGiveItTwice) {
  Scene s;
  s.window->rect = core::geometry::Rect{-5000, -5000, 2, 2};  // outside the image: adds nothing, the walk goes on
  const auto seen = s.probe({{120, 120}, {140, 130}, {1500, 1100}});
  EXPECT_THAT(labels(seen), ElementsAre("E1 AXButton \"Save\"", "E2 AXGroup", "E3 AXButton \"Save\"", "E4 AXGroup"));
  EXPECT_EQ(seen.elements[0].rect, seen.elements[2].rect);
}

TEST(HitTest, EdgeCases) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  {
    Scene s;
    s.service.is_trusted = false;
    const auto seen = s.probe({{200, 130}});
    EXPECT_FALSE(seen.available);
    EXPECT_THAT(seen.elements, IsEmpty());
  }
  {
    Scene s;
    const auto none = s.probe({});
    EXPECT_TRUE(none.available);
    EXPECT_THAT(none.elements, IsEmpty());
    EXPECT_THAT(analyze(s.service, s.clock, {{200, 130}}, s.capture, 0, 1200).elements, IsEmpty());
    EXPECT_THAT(analyze(s.service, s.clock, {{200, 130}}, core::geometry::Rect{0, 0, 0, 10}, 100, 100).elements,
                IsEmpty());
    EXPECT_THAT(labels(s.probe({{inf, 200}, {200, 130}})).front(), "E1 AXButton \"Save\"");
  }
  {  // The 2 s deadline passes in the middle of a walk: what was collected comes back.
    Scene s;
    for (const auto& n : {s.window, s.group, s.button}) n->cost = 700ms;
    const auto start = s.clock.steady();
    const auto seen = s.probe({{200, 130}, {200, 130}});
    EXPECT_THAT(labels(seen), ElementsAre("E1 AXButton \"Save\""));
    EXPECT_LE(s.clock.steady() - start, 2100ms);
  }
}

}  // namespace
}  // namespace quorbit::platform::screen_reading
