// Callout metrics and placement, number font sizes, and the frame rules.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/annotation/callout.h"
#include "core/annotation/frames.h"

namespace quorbit::core {
namespace {

using annotation::AnnotationKind;
using annotation::callout::CalloutMetrics;
using annotation::callout::Outline;
using annotation::callout::placement;
using geometry::Point;
using geometry::Rect;

// The first three fields must match exactly, while margin and gap get a tolerance of 1e-9.
void expect_metrics(const CalloutMetrics& m, const CalloutMetrics& expected) {
  EXPECT_EQ(m.outline_stroke_width, expected.outline_stroke_width);
  EXPECT_EQ(m.connector_stroke_width, expected.connector_stroke_width);
  EXPECT_EQ(m.label_font_size, expected.label_font_size);
  EXPECT_NEAR(m.margin, expected.margin, 1e-9);
  EXPECT_NEAR(m.gap, expected.gap, 1e-9);
}

TEST(Callout, MetricsScaleWithTheShorterSide) {
  expect_metrics(CalloutMetrics::for_image(1000, 800), {4, 4, 22, 16, 66});
  expect_metrics(CalloutMetrics::for_image(4000, 3000), {12, 12, 64, 60, 210});
  // An image smaller than one pixel still gets usable sizes: the stroke stays at 4, as for 1000 ×
  // 800, instead of shrinking towards zero.
  expect_metrics(CalloutMetrics::for_image(0.5, 0.5), {4, 4, 16, 6, 48});
  // The width of −5 from x = 10 covers 5 to 10, so the shape must start at x = 5. Its stroke of 12
  // is the one expected above for a 4000 × 3000 image.
  const auto shape = annotation::callout::shape(AnnotationKind::ellipse, Rect::of(10, 10, -5, 5),
                                                annotation::AnnotationColor::blue, 4000, 3000);
  EXPECT_EQ(shape.stroke_width, 12);
  EXPECT_EQ(shape.x, 5);
}

TEST(Callout, EdgeTowardEllipseAndBox) {
  const Outline ellipse{{100, 100}, 40, 20, 4, AnnotationKind::ellipse};
  // Distances run from the centre to the outline along the given direction: 40 is the half width
  // and 20 the half height, with nothing added for the stroke.
  EXPECT_NEAR(ellipse.edge_toward({300, 100}).distance, 40, 1e-9);
  EXPECT_NEAR(ellipse.edge_toward({100, 300}).distance, 20, 1e-9);
  const Outline box{{100, 100}, 40, 20, 4, AnnotationKind::box};
  const auto diagonal = box.edge_toward({200, 200});
  // The 45° ray leaves the box through its top or bottom side, because the half height of 20 is
  // reached before the half width of 40. It exits at (120, 120), which is 20·√2 away.
  EXPECT_NEAR(diagonal.distance, 20 * std::numbers::sqrt2, 1e-9);
  EXPECT_NEAR(diagonal.dx, std::numbers::sqrt2 / 2, 1e-12);
  EXPECT_FALSE(std::isnan(box.edge_toward({100, 100}).distance));  // no division by zero
}

TEST(Callout, PlacementPrefersFreeSpaceAndKeepsTableOrderOnTies) {
  const Outline box{{500, 400}, 50, 30, 4, AnnotationKind::box};
  const Rect bounds = Rect::of(0, 0, 1000, 800);
  // Free space everywhere: the above-left corner (weight 0) wins over above-right on the tie.
  auto r = placement(box, bounds, std::nullopt, {}, 100, 20, 40);
  ASSERT_TRUE(r);
  // The box spans 450 to 550 by 370 to 430. The corner position stands 30 off on each axis,
  // although the gap passed in is 40.
  EXPECT_EQ(*r, Rect::of(450 - 30 - 100, 370 - 30 - 20, 100, 20));
  // Obstacles over both upper corners and above: right (before left) wins.
  const std::vector<Rect> obstacles = {Rect::of(0, 0, 1000, 365)};
  r = placement(box, bounds, std::nullopt, obstacles, 100, 20, 40);
  ASSERT_TRUE(r);
  // The side position uses the full gap, 550 + 40 = 590, and is centred on the box, 400 − 20 / 2 =
  // 390. It clears the obstacle, which ends at y = 365.
  EXPECT_EQ(*r, Rect::of(590, 390, 100, 20));
  // A preferred centre outside the bounds is pulled inside.
  r = placement(box, bounds, Point{2000, 10}, {}, 100, 20, 40);
  // Centred on (2000, 10) the label would start at (1950, 0). Only x has to move, to 1000 − 100 =
  // 900.
  EXPECT_EQ(*r, Rect::of(900, 0, 100, 20));
  // Near the top edge: nothing above fits, the right side wins over left on the tie.
  const Outline top{{500, 40}, 50, 30, 4, AnnotationKind::box};
  r = placement(top, bounds, std::nullopt, {}, 100, 20, 40);
  EXPECT_EQ(*r, Rect::of(590, 30, 100, 20));
  // A label larger than the bounds fits nowhere.
  EXPECT_FALSE(placement(box, bounds, std::nullopt, {}, 1200, 20, 40));
}

TEST(Callout, FittedNumberFontSize) {
  using annotation::text_layout::fitted_number_font_size;
  // Half the shorter side gives 15 here. The next cases would give 5 and 750, and are held to 8
  // and 512.
  EXPECT_EQ(fitted_number_font_size(Rect::of(0, 0, 30, 50)), 15);
  EXPECT_EQ(fitted_number_font_size(Rect::of(0, 0, 10, 10)), 8);
  EXPECT_EQ(fitted_number_font_size(Rect::of(0, 0, 2000, 1500)), 512);
  // An empty rectangle gives the fixed size 24, not the lower limit of 8.
  EXPECT_EQ(fitted_number_font_size(Rect::of(0, 0, 0, 0)), 24);
  // The negative height counts by its magnitude, so 33 is the shorter side and 16.5 comes out as
  // 16.
  EXPECT_EQ(fitted_number_font_size(Rect::of(0, 0, 33, -40)), 16);
}

TEST(Frames, PinnedPreviewResize) {
  using preview::resized_frame;
  const Rect screen = Rect::of(0, 0, 1440, 900);
  const auto same = resized_frame(Rect::of(100, 100, 400, 300), screen, 800, 400, 0);
  // The width stays 400 and the height follows the 2:1 image, 200. The edge at y = 400 is the one
  // that stays put, so y moves from 100 to 200.
  EXPECT_EQ(*same, Rect::of(100, 200, 400, 200));
  // Both deltas must end at the same frame, which shows that the size change is limited.
  EXPECT_EQ(resized_frame(Rect::of(100, 100, 400, 300), screen, 800, 400, 1000),
            resized_frame(Rect::of(100, 100, 400, 300), screen, 800, 400, 5000));
  const auto grown = resized_frame(Rect::of(100, 100, 100, 100), screen, 50, 50, -1000);
  EXPECT_EQ(grown->size(), (geometry::Size{180, 180}));
  const auto wide = resized_frame(Rect::of(1300, 100, 3000, 1500), screen, 2000, 1000, 0);
  // The width is cut to the screen's 1440, which makes the height 720. The frame is then pushed
  // back inside: x = 0 and y = 900 − 720 = 180.
  EXPECT_EQ(*wide, Rect::of(0, 180, 1440, 720));
  EXPECT_FALSE(resized_frame(Rect::of(0, 0, 0, 10), screen, 1, 1, 0));
  EXPECT_FALSE(resized_frame(Rect::of(0, 0, 10, 10), screen, 1, 1, NAN));
}

TEST(Frames, QuickPreviewStack) {
  EXPECT_EQ((preview::QuickPreviewStack{Rect::of(0, 0, 300, 196)}).capacity(240, 160), 1u);
  // A second preview needs 170 more than the 196 above: its own height of 160 and 10 besides.
  EXPECT_EQ((preview::QuickPreviewStack{Rect::of(0, 0, 300, 366)}).capacity(240, 160), 2u);
  // Capacity does not drop below one, even for a frame with negative height.
  EXPECT_EQ((preview::QuickPreviewStack{Rect::of(0, 0, 300, -5)}).capacity(240, 160), 1u);
  const preview::QuickPreviewStack stack{Rect::of(0, 0, 1000, 800)};
  // The edge counts as reached one unit before the frame ends, at 999 of 1000.
  EXPECT_FALSE(stack.is_off_right_edge({stack.frame}, 998.9, 10));
  EXPECT_TRUE(stack.is_off_right_edge({stack.frame}, 999, 10));
  // A neighbouring screen takes over at x = 1000, but only along its own height of 600. The same x
  // therefore counts as off the edge at y = 700.
  EXPECT_FALSE(stack.is_off_right_edge({stack.frame, Rect::of(1000, 0, 800, 600)}, 1005, 10));
  EXPECT_TRUE(stack.is_off_right_edge({stack.frame, Rect::of(1000, 0, 800, 600)}, 1005, 700));
}

TEST(Frames, CropRect) {
  const capture::Shot shot{1, 100, 100};
  // The crop grows outwards to whole pixels: 10.2 to 60.3 becomes 10 to 61, and 10.7 to 30.7
  // becomes 10 to 31.
  EXPECT_EQ(shot.crop_rect(Rect::of(10.2, 10.7, 50.1, 20)), Rect::of(10, 10, 51, 21));
  EXPECT_FALSE(shot.crop_rect(Rect::of(10, 10, 1, 50)));
  // After clipping this covers the whole 100 × 100 image, which is not accepted as a crop.
  EXPECT_FALSE(shot.crop_rect(Rect::of(-10, -10, 200, 200)));
  EXPECT_FALSE(shot.crop_rect(Rect::of(200, 200, 10, 10)));
  // The rectangle runs from x = −10 to 60 once normalised, and clipping leaves 0 to 60.
  EXPECT_EQ(shot.crop_rect(Rect::of(60, 60, -70, 10)), Rect::of(0, 60, 60, 10));
  const auto a = capture::Shot::next(1, 1), b = capture::Shot::next(1, 1);
  EXPECT_EQ(b.handle, a.handle + 1);
}

TEST(Frames, WindowsPlacedInImagePixels) {
  const std::vector<window::Window> windows = {
      {"Mail", "Inbox", Rect::of(100, 100, 15.5, 15.5)},  // 31 × 31 image pixels: kept
      {"Notes", "", Rect::of(200, 100, 15.5, 15)},        // 31 × 30: dropped
      {"Files", "", Rect::of(50, 300, 100, -100)},        // not normalised, clipped at the left
      {"Far", "x", Rect::of(5000, 5000, 10, 10)},
  };
  // The 500 × 400 area shown as 1000 × 800 pixels doubles every size, and its origin (100, 100)
  // becomes (0, 0).
  const auto placed = window::place(windows, Rect::of(100, 100, 500, 400), 8, 1000, 800);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], (window::Placed{"Mail — Inbox", Rect::of(0, 0, 31, 31)}));
  // In image pixels the window spans x −100 to 100 and y 200 to 400, and the part left of 0 is cut
  // away. With an empty title the application name stands alone.
  EXPECT_EQ(placed[1], (window::Placed{"Files", Rect::of(0, 200, 100, 200)}));
  // The third argument caps the number of results, so one of the two usable windows is left out.
  EXPECT_EQ(window::place(windows, Rect::of(100, 100, 500, 400), 1, 1000, 800).size(), 1u);
  EXPECT_TRUE(window::place(windows, std::nullopt, 8, 1000, 800).empty());
}

}  // namespace
}  // namespace quorbit::core
