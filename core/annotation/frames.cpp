// Frame rules for previews, crops and captured windows; see frames.h.
#include "core/annotation/frames.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quorbit::core::preview {

namespace {
// Computes where frames, crops and window labels land, from plain numbers and without touching a
// window. The helper here screens resized_frame's input. Capture code goes through
// Shot::crop_rect, and place maps window frames from screen points to image pixels, then clips
// them to the image. Input that gives no usable result yields nullopt or an empty list.
bool finite_rect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
}  // namespace

std::optional<Rect> resized_frame(const Rect& f, const Rect& s, double a, double b, double g) {
  // Finiteness is tested first because NaN would pass the <= 0 tests below, each comparison with
  // it being false.
  if (!std::isfinite(g) || !finite_rect(f) || !finite_rect(s) || !std::isfinite(a) || !std::isfinite(b)) {
    return std::nullopt;
  }
  if (f.width <= 0 || f.height <= 0 || s.width <= 0 || s.height <= 0 || a <= 0 || b <= 0) {
    return std::nullopt;
  }
  const double q = a / b;
  const double r = std::fmax(a / std::fmax(b, 1.0), 0.05);
  const double small_w = r >= 1 ? 180.0 : 180.0 * r;
  const double small_h = r >= 1 ? 180.0 / r : 180.0;
  const double w_max = std::fmin(std::fabs(s.width), q * std::fabs(s.height));
  // Capping the minimum at w_max keeps the clamp's bounds in order on a screen too small for the
  // 180-pixel minimum.
  const double w_min = std::fmin(std::fmax(small_w, q * small_h), w_max);
  // For 1600x800 content on a 1440x900 screen, w_min is 180 and w_max 1440; a 400 wide frame with
  // g = 100 becomes 400·e^0.2 ≈ 489 wide and 244 high.
  const double k = std::exp(0.002 * std::clamp(g, -1000.0, 1000.0));
  const double w = std::clamp(k * std::fabs(f.width), w_min, w_max);
  const double h = w / q;
  double x = f.max_x() - w;
  double y = f.max_y() - h;
  // A frame that would leave the screen is pushed back inside, so here the fixed corner may move
  // after all.
  x = std::clamp(x, s.min_x(), std::fmax(s.max_x() - w, s.min_x()));
  y = std::clamp(y, s.min_y(), std::fmax(s.max_y() - h, s.min_y()));
  return Rect::of(x, y, w, h);
}

unsigned QuickPreviewStack::capacity(double, double card_height) const {
  // n cards need n·card_height plus n - 1 gaps of 10, hence the + 10 on both sides: height 900 and
  // cards of 120 give 874 / 130, so 6.
  const double n = std::trunc((std::fabs(frame.height) - 36 + 10) / (card_height + 10));
  return n > 1 ? static_cast<unsigned>(std::fmin(n, 1e6)) : 1u;
}

bool QuickPreviewStack::is_off_right_edge(const std::vector<Rect>& screens, double px, double py) const {
  const double edge = frame.max_x();
  if (px < edge - 1) return false;
  for (const auto& screen : screens) {
    if (screen == frame || screen.is_null()) continue;
    // The probe is a point 2 past the edge at the pointer's height, so a neighbour beside another
    // part of the edge does not count.
    if (screen.min_x() <= edge + 2 && edge + 2 < screen.max_x() && screen.min_y() <= py && py < screen.max_y()) {
      return false;
    }
  }
  return true;
}

}  // namespace quorbit::core::preview

namespace quorbit::core::capture {

std::optional<Rect> Shot::crop_rect(const Rect& r) const {
  const Rect n = r.normalized();
  // Rounding goes outwards: 10.4 to 15.6 becomes 10 to 16.
  const double x0 = std::floor(n.min_x()), y0 = std::floor(n.min_y());
  const double x1 = std::ceil(n.max_x()), y1 = std::ceil(n.max_y());
  const double ix0 = std::fmax(x0, 0.0), iy0 = std::fmax(y0, 0.0);
  const double ix1 = std::fmin(x1, width), iy1 = std::fmin(y1, height);
  if (!(ix1 > ix0) || !(iy1 > iy0)) return std::nullopt;
  const double w = ix1 - ix0, h = iy1 - iy0;
  if (w < 2 || h < 2) return std::nullopt;
  if (w >= width && h >= height) return std::nullopt;
  return Rect::of(ix0, iy0, w, h);
}

}  // namespace quorbit::core::capture

namespace quorbit::core::window {

std::vector<Placed> place(const std::vector<Window>& windows, const std::optional<Rect>& c, std::size_t limit,
                          double iw, double ih) {
  std::vector<Placed> out;
  if (!c || c->width == 0 || c->height == 0) return out;
  const double sx = iw / std::fabs(c->width), sy = ih / std::fabs(c->height);
  const double c0x = c->min_x(), c0y = c->min_y();
  const Rect image = Rect::of(0, 0, iw, ih);
  for (const auto& w : windows) {
    // The limit counts windows placed, not windows skipped, and earlier windows in the list win.
    if (out.size() >= limit) break;
    // With an 800x600 capture at (100, 50) and a 1600x1200 image, a window at (300, 150) lands at
    // (400, 200).
    const Rect mapped = Rect::of((w.frame.min_x() - c0x) * sx, (w.frame.min_y() - c0y) * sy,
                                 std::fabs(w.frame.width) * sx, std::fabs(w.frame.height) * sy);
    const Rect clipped = mapped.intersection(image);
    if (clipped.is_null() || !(clipped.width > 30 && clipped.height > 30)) continue;
    std::string label = w.title.empty() ? w.app : fmt::format("{} — {}", w.app, w.title);
    out.push_back(Placed{std::move(label), clipped});
  }
  return out;
}

}  // namespace quorbit::core::window
