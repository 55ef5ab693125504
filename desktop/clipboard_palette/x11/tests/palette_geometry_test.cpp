// The clipboard palette's frame and its symmetric edge drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "desktop/clipboard_palette/x11/palette_geometry.h"

namespace quorbit::desktop::clipboard_palette::x11::palette_geometry {
namespace {

TEST(PaletteGeometry, PresentedSizeFitsTheWorkAreaAndIsCentred) {
  EXPECT_EQ(presented({0, 0, 700, 500}, 790, 640), (Frame{24, 24, 652, 452}));
  EXPECT_EQ(presented({100, 30, 600, 400}, 790, 640), (Frame{124, 54, 552, 352}));
  EXPECT_EQ(presented({0, 0, 1920, 1080}, 790, 640), (Frame{565, 220, 790, 640}));
  EXPECT_EQ(presented({0, 0, 20, 20}, 790, 640), (Frame{9.5, 9.5, 1, 1}));  // at least 1
}

TEST(PaletteGeometry, EdgeDragResizesAboutTheCentre) {
  Frame start{100, 100, 790, 640};
  auto edges = edges_at(start, 785, 300);  // within 10 of the right edge
  EXPECT_EQ(edges, (Edges{false, true, false, false}));
  EXPECT_FALSE(edges_at(start, 300, 300).any());
  // 30 outwards on the right widens by 60, 30 on each side.
  EXPECT_EQ(symmetric_resize(start, edges, 30, 0, 600, 420, 1000, 1000), (Frame{70, 100, 850, 640}));
  // The top edge changes only the height (dragging up, y falls, grows it).
  EXPECT_EQ(symmetric_resize(start, {false, false, true, false}, 5, -20, 600, 420, 1000, 1000),
            (Frame{100, 80, 790, 680}));
  // Clamped to the largest and the minimum.
  EXPECT_EQ(symmetric_resize(start, {false, true, false, true}, 500, 500, 600, 420, 900, 700).width, 900);
  EXPECT_EQ(symmetric_resize(start, {true, false, false, false}, 500, 0, 600, 420, 900, 700).width, 600);
}

TEST(PaletteGeometry, TheOutlineIsTheRoundedFrameWithoutItsCorners) {
  const int w = 652, h = 452, r = corner_radius;
  auto rows = rounded_outline(w, h);
  auto holds = [&](double x, double y) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Frame& f) { return x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height; });
  };
  const std::tuple<double, double, bool> cases[] = {
      {0, 0, false},        {w - 1, 0, false},    {0, h - 1, false}, {w - 1, h - 1, false},  // the corners
      {3, 3, false},        {r, 0, true},         {0, r, true},      {w / 2, h / 2, true},
      {w - 1, h / 2, true}, {w / 2, h - 1, true}, {5, 5, true},      {w, h / 2, false},
  };
  for (auto [x, y, inside] : cases) EXPECT_EQ(holds(x, y), inside) << x << ", " << y;
  double area = 0;
  for (const auto& f : rows) area += f.width * f.height;
  EXPECT_NEAR(area, w * h - (4 - M_PI) * r * r, 8);
  // Too small for the radius: the radius shrinks; nothing for an empty size.
  EXPECT_FALSE(rounded_outline(10, 4).empty());
  EXPECT_TRUE(rounded_outline(0, 10).empty());
}

}  // namespace
}  // namespace quorbit::desktop::clipboard_palette::x11::palette_geometry
