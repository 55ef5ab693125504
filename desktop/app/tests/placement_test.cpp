// The display rule, the area clear of the cards, the editor cascade and the appearance rule.
#include <gtest/gtest.h>

#include "desktop/app/placement.h"

namespace quorbit::desktop::app {
namespace {

TEST(Placement, DisplayIndexRules) {
  std::vector<records::DisplayFrame> two{{1, 0, 0, 1512, 944}, {2, 1512, 0, 1920, 1080}};
  EXPECT_EQ(placement::display_index(two, 2, 10, 10), 1u);              // preferred wins over the pointer
  EXPECT_EQ(placement::display_index(two, 9, 1600, 10), 1u);            // unknown id: the pointer's display
  EXPECT_EQ(placement::display_index(two, std::nullopt, 1512, 0), 1u);  // a left edge is inside
  EXPECT_EQ(placement::display_index({}, 1, 0, 0), std::nullopt);
  EXPECT_EQ(placement::display_index({{1, 0, 0, 10, 10}}, std::nullopt, 500, 500), 0u);
  EXPECT_EQ(placement::display_index(two, std::nullopt, 5000, 10), 1u);  // nearest
  std::vector<records::DisplayFrame> apart{{1, 0, 0, 10, 10}, {2, 30, 0, 10, 10}};
  EXPECT_EQ(placement::display_index(apart, std::nullopt, 20, 5), 0u);  // equal distance: the earlier
}

TEST(Placement, EditorWindowsCascadeAndStartAgain) {
  std::vector<double> offsets;
  for (std::size_t n = 0; n < 6; ++n) offsets.push_back(placement::editor_frame(0, 0, 1512, 944, n).x - 151.2);
  const std::vector<double> expected{0, 28, 56, 84, 0, 28};
  for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], expected[i], 1e-9) << i;
  auto frame = placement::editor_frame(0, 0, 1000, 600, 0);
  EXPECT_DOUBLE_EQ(frame.min_width, 800);
  EXPECT_DOUBLE_EQ(frame.min_height, 400);
  EXPECT_DOUBLE_EQ(frame.width, 800);
}

// The card column takes 266 of a work area's right edge; a work area too narrow to give
// it up is kept whole.
TEST(Placement, OurWindowsGoWhereTheCardColumnNeverIs) {
  using Area = records::placement::Area;
  EXPECT_EQ(records::placement::clear_of_cards({0, 0, 1920, 1048}), (Area{0, 0, 1654, 1048}));
  EXPECT_EQ(records::placement::clear_of_cards({1920, 24, 1280, 776}), (Area{1920, 24, 1014, 776}));
  EXPECT_EQ(records::placement::clear_of_cards({0, 0, 532, 400}), (Area{0, 0, 266, 400}));
  EXPECT_EQ(records::placement::clear_of_cards({0, 0, 531, 400}), (Area{0, 0, 531, 400}));
}

TEST(Placement, DisplayIdsAreStableHashesOfOutputNames) {
  EXPECT_EQ(placement::display_id("HDMI-1"), placement::display_id("HDMI-1"));
  EXPECT_NE(placement::display_id("HDMI-1"), placement::display_id("HDMI-2"));
  EXPECT_EQ(placement::display_id(""), 2166136261u);
}

TEST(Appearance, DocumentWindowsFollowTheDesktopHudWindowsOnlyWithGlass) {
  for (auto label : {"editor", "editor-3", "library", "settings", "onboarding", "video-capture", "clipboard-history"})
    EXPECT_TRUE(records::follows_system_appearance(label, false)) << label;
  EXPECT_FALSE(records::follows_system_appearance("scroll-capture", false));
  EXPECT_TRUE(records::follows_system_appearance("scroll-capture", true));
  EXPECT_FALSE(records::follows_system_appearance("activity", true));
}

}  // namespace
}  // namespace quorbit::desktop::app
