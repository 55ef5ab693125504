// The clipboard palette's geometry on X11. See palette_geometry.h.
#include "desktop/clipboard_palette/x11/palette_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorbit::desktop::clipboard_palette::x11::palette_geometry {

// Works out the palette's centred frame, the edges under a pointer, the frame during a resize and
// the rectangles of a rounded shape. The functions are plain arithmetic without shared state; the
// edges found by edges_at are what symmetric_resize takes. A showing leaves 48 units free in each
// dimension: 790 × 640 in a 1920 × 1080 area at the origin lands at 565, 220, while an area 600
// wide cuts the width to 552.
Frame presented(const Frame& area, double width, double height) {
  Frame frame;
  frame.width = std::min(width, std::max(area.width - 48, 1.0));
  frame.height = std::min(height, std::max(area.height - 48, 1.0));
  frame.x = area.x + (area.width - frame.width) / 2;
  frame.y = area.y + (area.height - frame.height) / 2;
  return frame;
}

// The point is relative to the frame's top-left corner, as the frame's own position is not used.
// Near a corner two edges are set.
Edges edges_at(const Frame& frame, double x, double y, double margin) {
  return {x <= margin, frame.width - x <= margin, y <= margin, frame.height - y <= margin};
}

Frame symmetric_resize(const Frame& start, const Edges& edges, double dx, double dy, double min_width,
                       double min_height, double largest_width, double largest_height) {
  // The movement counts twice because the centre stays put: dragging the right edge by 10 turns
  // 790 into 810 and moves the left edge out by 10 too.
  double width = edges.right ? start.width + 2 * dx : edges.left ? start.width - 2 * dx : start.width;
  double height = edges.bottom ? start.height + 2 * dy : edges.top ? start.height - 2 * dy : start.height;
  // The inner max keeps the bounds in order, which std::clamp requires; the minimum wins over a
  // smaller largest size.
  width = std::clamp(width, min_width, std::max(largest_width, min_width));
  height = std::clamp(height, min_height, std::max(largest_height, min_height));
  return {start.x + start.width / 2 - width / 2, start.y + start.height / 2 - height / 2, width, height};
}

std::vector<Frame> rounded_outline(int width, int height, int radius) {
  std::vector<Frame> rows;
  if (width <= 0 || height <= 0) return rows;
  // At most half the shorter side, so the top and bottom corner rows never overlap.
  radius = std::clamp(radius, 0, std::min(width, height) / 2);
  for (int y = 0; y < radius; ++y) {
    // How far the corner's arc lies in from the side at the middle of this row.
    const double dy = radius - (y + 0.5);
    // For radius 8 the first row has dy 7.5 and inset 8 - 2.78, rounded to 5; a width of 100
    // leaves 90.
    const double inset = std::round(radius - std::sqrt(double(radius) * radius - dy * dy));
    const double w = width - 2 * inset;
    rows.push_back({inset, double(y), w, 1});
    rows.push_back({inset, double(height - 1 - y), w, 1});
  }
  // One rectangle covers the straight middle; it is left out when the corner rows already fill the
  // height.
  if (height > 2 * radius) rows.push_back({0, double(radius), double(width), double(height - 2 * radius)});
  return rows;
}

}  // namespace quorbit::desktop::clipboard_palette::x11::palette_geometry
