// Shade pieces, display choice, guidance rectangles, the countdown ring, the controls'
// placement and the guidance generations.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/video/overlay_geometry.h"

namespace quorbit::core::video {
namespace {

using geometry::Rect;

const Rect main_display{0, 0, 1440, 900};

TEST(ScrollShade, PiecesFrameTheHoleWithoutOverlapping) {
  // Pieces come in the order top, bottom, left, right. Top and bottom take the full width, so the
  // side pieces are only as tall as the hole, 151 − 99 = 52, and no corner is dimmed twice.
  const auto pieces = shade_layout(main_display, Rect{10.4, 100, 100.2, 50}, 1);
  // Hole: x 9..112 (floor 10.4 − 1, ceil 110.6 + 1), y 99..151.
  const std::vector<Rect> expected{{0, 0, 1440, 99}, {0, 151, 1440, 749}, {0, 99, 9, 52}, {112, 99, 1328, 52}};
  EXPECT_EQ(pieces, expected);

  // Touching the top: no top piece. Filling the display: no pieces at all.
  const auto at_top = shade_layout(main_display, Rect{100, 0, 200, 100}, 1);
  // Empty pieces are dropped and the rest move up, so index 0 is now the bottom piece. The hole
  // ends at 100 + 1 = 101, leaving 900 − 101 = 799.
  ASSERT_EQ(at_top.size(), 3U);
  EXPECT_EQ(at_top[0], (Rect{0, 101, 1440, 799}));
  EXPECT_TRUE(shade_layout(main_display, main_display, 1).empty());
  // A margin of 0.3 still leaves a 1-point gap; 2.5 rounds to 3.
  EXPECT_EQ(shade_layout(main_display, Rect{100, 100, 10, 10}, 0.3)[2], (Rect{0, 99, 99, 12}));
  // Index 2 is the left piece. With a margin of 3 the hole runs from 97 to 113 in y, hence a
  // height of 16.
  EXPECT_EQ(shade_layout(main_display, Rect{100, 100, 10, 10}, 2.5)[2], (Rect{0, 97, 97, 16}));

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(shade_layout(main_display, Rect{nan, 0, 10, 10}, 1).empty());
  EXPECT_TRUE(shade_layout(main_display, Rect{0, 0, 0, 10}, 1).empty());
  // A margin of zero gives no shade at all, whereas 0.3 above is raised to 1, so zero must be
  // ruled out before the rounding.
  EXPECT_TRUE(shade_layout(main_display, Rect{0, 0, 10, 10}, 0).empty());
  EXPECT_TRUE(shade_layout(main_display, Rect{2000, 0, 10, 10}, 1).empty()) << "off the display";
}

TEST(ScrollShade, SelectionGoesToTheDisplayHoldingMostOfIt) {
  const std::vector<Rect> displays{main_display, {1440, 0, 1920, 1080}};
  EXPECT_EQ(display_for(Rect{1400, 100, 100, 100}, displays), 1U);  // 40 vs 60 points wide
  // x runs from 1340 to 1500: 100 points on the first display against 60 on the second.
  EXPECT_EQ(display_for(Rect{1340, 100, 160, 100}, displays), 0U);
  EXPECT_EQ(display_for(Rect{1390, 100, 100, 100}, displays), 1U) << "a tie goes to the later display";
  // No overlap gives an empty result, which must not be confused with index 0, the first display.
  EXPECT_FALSE(display_for(Rect{-500, -500, 100, 100}, displays));
  EXPECT_FALSE(display_for(Rect{1440, 0, 0, 100}, displays)) << "an edge is no overlap";

  // This variant returns the display's id, not its index. The window at 1000 has 440 of its 600
  // points on display 7; moved to 1300 it has 460 on display 9.
  const std::vector<std::pair<std::uint32_t, Rect>> ids{{7, main_display}, {9, {1440, 0, 1920, 1080}}};
  EXPECT_EQ(display_for_window(Rect{1000, 10, 600, 400}, ids), 7U);
  EXPECT_EQ(display_for_window(Rect{1300, 10, 600, 400}, ids), 9U);
  EXPECT_FALSE(display_for_window(Rect{0, 2000, 10, 10}, ids));
}

TEST(Guidance, ShadeRectanglesAroundAnArea) {
  const Rect display{1440, 0, 1920, 1080};
  // No area is a valid request with nothing to dim, not an error.
  EXPECT_TRUE(shade_rects(display, std::nullopt).value().empty());
  // Area at x 1540 (lx 100), y 200 (ly 200), 800 × 400: panel y-up, bottom band 480.
  const std::vector<Rect> expected{{0, 0, 1920, 480}, {0, 880, 1920, 200}, {0, 480, 100, 400}, {900, 480, 1020, 400}};
  EXPECT_EQ(shade_rects(display, Rect{1540, 200, 800, 400}).value(), expected);
  EXPECT_EQ(shade_rects(display, display).value().size(), 0U) << "the whole display leaves nothing to dim";
  // The area lies along the top edge at full width, so only the band below it remains: 1080 − 100
  // = 980 high, starting at 0 because y points up.
  EXPECT_EQ(shade_rects(display, Rect{1440, 0, 1920, 100}).value(), (std::vector<Rect>{{0, 0, 1920, 980}}));

  // In turn: starts left of the display, ends at 3400 past the right edge 3360, ends at 1081 past
  // the bottom 1080, has no width, is not finite. Such areas are refused, not clipped.
  for (const Rect& bad : {Rect{1400, 0, 100, 100}, Rect{3000, 0, 400, 100}, Rect{1500, 1000, 10, 81},
                          Rect{1500, 0, 0, 10}, Rect{std::numeric_limits<double>::infinity(), 0, 1, 1}}) {
    auto r = shade_rects(display, bad);
    ASSERT_FALSE(r) << bad.x << "," << bad.y;
    EXPECT_EQ(r.error(), "The recording area is outside the selected display.");
  }
}

TEST(Guidance, FramingBracketsAndBadge) {
  const Rect display{0, 0, 1440, 900};
  const auto area = frame_for(display, Rect{100, 50, 400, 300}, false, std::nullopt);
  ASSERT_TRUE(area.rect);
  // Flipped to y-up: 900 − 50 − 300 = 550.
  EXPECT_EQ(*area.rect, (Rect{100, 550, 400, 300}));
  EXPECT_TRUE(area.brackets);
  EXPECT_TRUE(area.controls_avoid);

  EXPECT_FALSE(frame_for(display, display, false, std::nullopt).rect) << "an area as big as the display";
  const auto window = frame_for(display, std::nullopt, true, Rect{-100, 800, 500, 300});
  ASSERT_TRUE(window.rect);
  // Unlike an area, a window may hang over the edge. Clipping leaves x 0..400 and y 800..900, and
  // the flip puts that strip at y 0.
  EXPECT_EQ(*window.rect, (Rect{0, 0, 400, 100})) << "only the part on the display";
  EXPECT_FALSE(window.brackets);
  EXPECT_FALSE(frame_for(display, std::nullopt, true, display).rect) << "a full-screen window";
  // The window rectangle is ignored unless the flag before it is set.
  EXPECT_FALSE(frame_for(display, std::nullopt, false, Rect{10, 10, 10, 10}).rect);

  const auto bars = bracket_rects(Rect{100, 200, 400, 30});
  // Arms of min(200, 26, 15) + 7 = 22.
  const std::array<Rect, 8> expected{Rect{93, 193, 22, 4},  Rect{93, 193, 4, 22},  Rect{93, 233, 22, 4},
                                     Rect{93, 215, 4, 22},  Rect{485, 193, 22, 4}, Rect{503, 193, 4, 22},
                                     Rect{485, 233, 22, 4}, Rect{503, 215, 4, 22}};
  // Bars are 4 thick and start 7 outside the frame: 100 − 7 = 93 on the left, 500 + 7 − 22 = 485
  // on the right. Limiting the arm to half the height makes the upright bars just meet at 193 + 22
  // = 215.
  EXPECT_EQ(bars, expected);
  // A 136-point square centred on the frame: 100 + 200 − 68 = 232 and 550 + 150 − 68 = 632.
  EXPECT_EQ(badge_frame(Rect{100, 550, 400, 300}), (Rect{232, 632, 136, 136}));
}

TEST(Guidance, CountdownRingDrainsOneStepPerSecond) {
  struct Case {
    std::uint32_t n, total;
    bool reduce;
    double end;
    std::optional<std::pair<double, double>> drain;
  };
  // The ring drains from n/d to (n − 1)/d, where d is the larger of n and the total: 4 of 3 uses d
  // = 4 and goes from 1 to 0.75. With reduced motion there is no drain and the ring rests at n/d,
  // so 2 of 5 gives 0.4.
  const Case cases[] = {
      {3, 3, false, 2.0 / 3, std::make_pair(1.0, 2.0 / 3)},
      {1, 5, false, 0.0, std::make_pair(0.2, 0.0)},
      {2, 5, true, 0.4, std::nullopt},
      {4, 3, false, 0.75, std::make_pair(1.0, 0.75)},  // more seconds than the recorded total
      {1, 0, false, 0.0, std::make_pair(1.0, 0.0)},    // d below 2 counts as 1
  };
  for (const auto& c : cases) {
    const auto ring = countdown_ring(c.n, c.total, c.reduce);
    EXPECT_DOUBLE_EQ(ring.stroke_end, c.end) << c.n << "/" << c.total;
    // Must stop the test on a mismatch, because the drain is dereferenced next.
    ASSERT_EQ(ring.drain.has_value(), c.drain.has_value());
    if (c.drain) {
      EXPECT_DOUBLE_EQ(ring.drain->first, c.drain->first);
      EXPECT_DOUBLE_EQ(ring.drain->second, c.drain->second);
    }
  }
}

TEST(Guidance, ControlsSitAtTheTopUnlessThatCoversTheArea) {
  const Rect screen{0, 0, 1440, 900};
  const Rect visible{0, 0, 1440, 875};  // below a 25-point menu bar
  // Centred: (1440 − 344) / 2 = 548. The top is measured from the visible part, 875 − 48 − 16 =
  // 811, so the bar stays below the menu bar.
  EXPECT_EQ(controls_frame(screen, visible, std::nullopt), (Rect{548, 811, 344, 48}));
  EXPECT_EQ(controls_frame(screen, visible, Rect{0, 0, 1440, 300}), (Rect{548, 811, 344, 48}));
  EXPECT_EQ(controls_frame(screen, visible, Rect{500, 700, 400, 200}), (Rect{548, 20, 344, 48}));
  EXPECT_EQ(controls_frame(screen, visible, Rect{0, 0, 1440, 900}), (Rect{548, 811, 344, 48}))
      << "covered either way: stay at the top";
  // A second screen: the area is moved by the screen's origin first.
  const Rect right{1440, 0, 1920, 1080};
  // The area becomes x 2240..2540, y 950..1050 and meets the top position, x 2228..2572 and y
  // 1016..1064. Without the shift by 1440 they would seem apart. In the next case the area ends at
  // y 1000, so the controls stay on top.
  EXPECT_EQ(controls_frame(right, right, Rect{800, 950, 300, 100}), (Rect{2228, 20, 344, 48}));
  EXPECT_EQ(controls_frame(right, right, Rect{800, 900, 300, 100}), (Rect{2228, 1016, 344, 48}));
}

TEST(Guidance, LaterGenerationsReplaceAndClearedOnesStayCleared) {
  GuidanceState state;
  auto first = state.present(1, 3);
  EXPECT_FALSE(first.stale);
  EXPECT_TRUE(first.replace_panel);
  EXPECT_EQ(first.countdown_total, 3U);
  // Two seconds left of three must still be drawn against three, or the ring would jump back to
  // full.
  EXPECT_EQ(state.present(1, 2).countdown_total, 3U) << "the total only grows";
  EXPECT_EQ(state.present(1, std::nullopt).countdown_total, 3U);
  EXPECT_TRUE(state.present(0, 5).stale) << "an older generation";
  // Clearing an older generation is refused, so a late clear cannot remove newer guidance.
  EXPECT_FALSE(state.clear(0));
  EXPECT_TRUE(state.clear(1));
  EXPECT_TRUE(state.present(1, 1).stale) << "a late countdown tick after the clear";
  auto next = state.present(2, 5);
  EXPECT_FALSE(next.stale);
  EXPECT_TRUE(next.replace_panel);
  EXPECT_EQ(next.countdown_total, 5U);
  // A generation that was never presented can be cleared too, and this shuts out all up to it: 3
  // is stale although it is newer than the last one shown, 2.
  EXPECT_TRUE(state.clear(4));
  EXPECT_TRUE(state.present(3, 1).stale);
}

}  // namespace
}  // namespace quorbit::core::video
