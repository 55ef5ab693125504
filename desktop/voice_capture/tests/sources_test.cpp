// Choosing the windows a captured area came from.
#include <gtest/gtest.h>

#include "desktop/records/capture_sources.h"
#include "desktop/records/geometry.h"
#include "desktop/voice_capture/sources.h"

namespace vc = quorbit::desktop::voice_capture;
namespace records = quorbit::desktop::records;
using quorbit::core::geometry::Rect;
using records::CaptureSource;
using records::ContextElement;

namespace {

// Layer 0 without an address is the default, an ordinary window. Elements are not a parameter; the
// one test that needs them adds them to the result.
CaptureSource window(std::string app, Rect bounds, std::int32_t layer = 0, std::optional<std::string> url = {}) {
  CaptureSource s;
  s.app = std::move(app);
  s.bounds = bounds;
  s.layer = layer;
  s.url = std::move(url);
  return s;
}

// Keeps the order, so comparing the names checks the ranking as well as the choice.
std::vector<std::string> apps(const std::vector<CaptureSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.app);
  return out;
}

}  // namespace

// On layer 0 no address is needed. On layer 3 the address decides: plain https passes, while a
// user part before the host or the ftp scheme does not.
TEST(CaptureSources, DocumentsAreOrdinaryWindowsOrPagesWithAValidAddress) {
  struct Case {
    std::int32_t layer;
    std::optional<std::string> url;
    bool document;
  } cases[] = {
      {0, std::nullopt, true},
      {3, std::nullopt, false},
      {3, "https://example.com/a", true},
      {3, "https://user@example.com/a", false},
      {3, "ftp://example.com/a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(records::is_document(window("A", {}, c.layer, c.url)), c.document)
        << c.layer << " " << c.url.value_or("");
}

TEST(CaptureSources, SubtractLeavesThePiecesAroundTheOverlap) {
  Rect a{0, 0, 10, 10};
  EXPECT_EQ(records::subtract(a, {20, 20, 5, 5}), std::vector<Rect>{a});
  EXPECT_EQ(records::subtract(a, {10, 0, 5, 10}), std::vector<Rect>{a});  // touching edges do not overlap
  EXPECT_TRUE(records::subtract(a, {-1, -1, 12, 12}).empty());
  // The overlap spans x 2 to 6 and y 3 to 8. The pieces come as above, below, left, right: the
  // first two take the full width, the side ones only the overlap's height, so none overlap. Their
  // areas are 30 + 20 + 10 + 20 = 80, which is 100 less the 20 cut out.
  EXPECT_EQ(records::subtract(a, {2, 3, 4, 5}),
            (std::vector<Rect>{{0, 0, 10, 3}, {0, 8, 10, 2}, {0, 3, 2, 5}, {6, 3, 4, 5}}));
}

TEST(CaptureSources, AWindowHidesWhatIsBehindIt) {
  Rect area{0, 0, 100, 100};
  auto chosen =
      records::select_sources({window("Front", {-10, -10, 200, 200}), window("Behind", {0, 0, 50, 50})}, area);
  ASSERT_EQ(apps(chosen), std::vector<std::string>{"Front"});
  // The fraction is a share of the area, not of the window: Front reaches past every edge and
  // still counts as 1.0. Behind, with nothing left to show, is left out of the result altogether.
  EXPECT_EQ(chosen[0].visible_fraction, 1.0);
}

TEST(CaptureSources, PanelsWithoutAddressAndSystemOverlaysHideNothing) {
  Rect area{0, 0, 100, 100};
  // On layer 0 with the Editor's own bounds, so only its name tells it from an ordinary window.
  auto overlay = window("Dock", {0, 0, 100, 100});
  auto chosen = records::select_sources(
      {window("Panel", {0, 0, 100, 100}, 8), overlay, window("Page panel", {0, 0, 100, 50}, 8, "https://example.com/"),
       window("Editor", {0, 0, 100, 100})},
      area);
  ASSERT_EQ(apps(chosen), (std::vector<std::string>{"Page panel", "Editor"}));
  EXPECT_EQ(chosen[0].visible_fraction, 0.5);
  EXPECT_EQ(chosen[1].visible_fraction, 0.5);  // the panel and the overlay hid none of it
}

TEST(CaptureSources, LargestShareFirstAndEqualSharesKeepTheirOrder) {
  Rect area{0, 0, 100, 100};
  // The list runs front to back. Small covers 0.01, Left and Right 0.40 each, and Rest keeps what
  // those three leave: 1 - 0.01 - 0.80 = 0.19.
  auto chosen = records::select_sources({window("Small", {0, 0, 10, 10}), window("Left", {10, 0, 40, 100}),
                                         window("Right", {50, 0, 40, 100}), window("Rest", {0, 0, 100, 100})},
                                        area);
  EXPECT_EQ(apps(chosen), (std::vector<std::string>{"Left", "Right", "Rest", "Small"}));
  EXPECT_DOUBLE_EQ(chosen[2].visible_fraction, 0.19);
}

TEST(CaptureSources, ElementsOutsideTheVisiblePartAndRepeatsAreDropped) {
  Rect area{0, 0, 100, 100};
  auto behind = window("Behind", {0, 0, 100, 100});
  // Front covers x 0 to 50, which hides the button at x 10. The three equal texts lie in the
  // visible half at different places and still count as one, so position does not make an element
  // distinct.
  behind.elements = {{"AXButton", "Hidden", {10, 10, 5, 5}},
                     {"AXStaticText", "Shown", {70, 10, 5, 5}},
                     {"AXStaticText", "Shown", {80, 10, 5, 5}},
                     {"AXButton", "Outside", {300, 300, 5, 5}},
                     {"AXStaticText", "Shown", {90, 90, 5, 5}}};
  auto chosen = records::select_sources({window("Front", {0, 0, 50, 100}), behind}, area);
  ASSERT_EQ(chosen.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& e : chosen[1].elements) texts.push_back(e.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Shown"});
}
