// The clipboard palette's geometry on X11, as pure functions: its frame when presented in
// a work area, and our own symmetric resize from an edge drag (the palette is undecorated,
// so the window manager offers none). Root pixels, y downwards.
#pragma once

#include <vector>

namespace quorbit::desktop::clipboard_palette::x11::palette_geometry {

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Edges {
  bool left = false, right = false, top = false, bottom = false;
  bool any() const { return left || right || top || bottom; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

// The requested size limited to the work area less 48 on each dimension (at least 1),
// centred in the work area.
Frame presented(const Frame& work_area, double width, double height);
// Which edges lie within `margin` of the pointer (window coordinates of the pointer).
Edges edges_at(const Frame& frame, double x, double y, double margin = 10);
// The frame after the pointer moved (dx, dy) since an edge drag began: the dragged
// dimension changes by twice the movement and the centre stays; each dimension is
// clamped to [minimum, max(largest, minimum)].
Frame symmetric_resize(const Frame& start, const Edges& edges, double dx, double dy, double min_width,
                       double min_height, double largest_width, double largest_height);

// The palette's outline, a rounded rectangle of width × height pixels with corners of
// `radius` (the page's frame): one rectangle per row of each corner band and one for the
// middle, whose union is the outline. Without a compositing manager the window is cut to
// it, since the clear corners of its RGBA window would otherwise paint dark.
inline constexpr int corner_radius = 16;
std::vector<Frame> rounded_outline(int width, int height, int radius = corner_radius);

}  // namespace quorbit::desktop::clipboard_palette::x11::palette_geometry
