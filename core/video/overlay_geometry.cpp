// Shade, bracket, badge and controls geometry; the rules are described in
// overlay_geometry.h.
#include "core/video/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorbit::core::video {

namespace {

bool finite(const geometry::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Area of the overlap of two rectangles, or none when it is empty.
std::optional<double> overlap_area(const geometry::Rect& a, const geometry::Rect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  return w * h;
}

// The display rectangle with the largest overlap; a later one wins a tie.
template <class Displays, class BoundsOf>
std::optional<std::size_t> most_overlapping(const geometry::Rect& subject, const Displays& displays,
                                            BoundsOf bounds_of) {
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto area = overlap_area(subject, bounds_of(displays[i]));
    if (area && (!best || *area >= best_area)) {
      best = i;
      best_area = *area;
    }
  }
  return best;
}

// A y-down rectangle on the display in the display's y-up panel coordinates.
geometry::Rect to_panel(const geometry::Rect& display, const geometry::Rect& r) {
  return geometry::Rect{r.x - display.x, display.height - (r.y - display.y) - r.height, r.width, r.height};
}

}  // namespace

std::optional<std::size_t> display_for(const geometry::Rect& selection, std::span<const geometry::Rect> displays) {
  return most_overlapping(selection, displays, [](const geometry::Rect& r) { return r; });
}

std::vector<geometry::Rect> shade_layout(const geometry::Rect& display, const geometry::Rect& selection,
                                         double margin) {
  if (!finite(display) || !finite(selection) || !std::isfinite(margin)) return {};
  if (!(display.width > 0) || !(display.height > 0) || !(selection.width > 0) || !(selection.height > 0) ||
      !(margin > 0)) {
    return {};
  }
  const double m = std::max(1.0, std::round(margin));
  const double left = std::max(std::floor(selection.x) - m, display.x);
  const double top = std::max(std::floor(selection.y) - m, display.y);
  const double right = std::min(std::ceil(selection.x + selection.width) + m, display.x + display.width);
  const double bottom = std::min(std::ceil(selection.y + selection.height) + m, display.y + display.height);
  if (!(left < right) || !(top < bottom)) return {};
  std::vector<geometry::Rect> pieces;
  if (top > display.y) pieces.push_back({display.x, display.y, display.width, top - display.y});
  if (bottom < display.y + display.height) {
    pieces.push_back({display.x, bottom, display.width, display.y + display.height - bottom});
  }
  if (left > display.x) pieces.push_back({display.x, top, left - display.x, bottom - top});
  if (right < display.x + display.width)
    pieces.push_back({right, top, display.x + display.width - right, bottom - top});
  return pieces;
}

std::optional<std::uint32_t> display_for_window(const geometry::Rect& window,
                                                std::span<const std::pair<std::uint32_t, geometry::Rect>> displays) {
  const auto index = most_overlapping(window, displays, [](const auto& entry) { return entry.second; });
  if (!index) return std::nullopt;
  return displays[*index].first;
}

std::expected<std::vector<geometry::Rect>, std::string> shade_rects(const geometry::Rect& display,
                                                                    const std::optional<geometry::Rect>& area) {
  if (!area) return std::vector<geometry::Rect>{};
  const geometry::Rect& a = *area;
  const bool inside = finite(display) && finite(a) && display.width > 0 && display.height > 0 && a.width > 0 &&
                      a.height > 0 && a.x >= display.x && a.y >= display.y &&
                      a.x + a.width <= display.x + display.width && a.y + a.height <= display.y + display.height;
  if (!inside) return std::unexpected(std::string(area_outside_display));
  const double lx = a.x - display.x;
  const double ly = a.y - display.y;
  const double bottom = display.height - ly - a.height;
  const std::array<geometry::Rect, 4> candidates{
      geometry::Rect{0, 0, display.width, bottom}, geometry::Rect{0, display.height - ly, display.width, ly},
      geometry::Rect{0, bottom, lx, a.height},
      geometry::Rect{lx + a.width, bottom, display.width - lx - a.width, a.height}};
  std::vector<geometry::Rect> out;
  for (const auto& r : candidates) {
    if (r.width > 0 && r.height > 0) out.push_back(r);
  }
  return out;
}

Framing frame_for(const geometry::Rect& display, const std::optional<geometry::Rect>& area, bool window_target,
                  const std::optional<geometry::Rect>& window) {
  if (area && (area->width < display.width || area->height < display.height)) {
    return Framing{to_panel(display, *area), true, true};
  }
  if (window_target && window) {
    const double x = std::max(window->x, display.x);
    const double y = std::max(window->y, display.y);
    const double w = std::min(window->x + window->width, display.x + display.width) - x;
    const double h = std::min(window->y + window->height, display.y + display.height) - y;
    const geometry::Rect part{x, y, w, h};
    if (w > 0 && h > 0 && part != display) return Framing{to_panel(display, part), false, false};
  }
  return Framing{};
}

std::array<geometry::Rect, 8> bracket_rects(const geometry::Rect& f) {
  const double arm = std::min({f.width / 2, 26.0, f.height / 2}) + 7;
  const double x = f.x;
  const double y = f.y;
  const double w = f.width;
  const double h = f.height;
  return {geometry::Rect{x - 7, y - 7, arm, 4},
          geometry::Rect{x - 7, y - 7, 4, arm},
          geometry::Rect{x - 7, y + h + 3, arm, 4},
          geometry::Rect{x - 7, y + h + 7 - arm, 4, arm},
          geometry::Rect{x + w + 7 - arm, y - 7, arm, 4},
          geometry::Rect{x + w + 3, y - 7, 4, arm},
          geometry::Rect{x + w + 7 - arm, y + h + 3, arm, 4},
          geometry::Rect{x + w + 3, y + h + 7 - arm, 4, arm}};
}

geometry::Rect badge_frame(const geometry::Rect& around) {
  return geometry::Rect{around.x + (around.width - badge_size) / 2, around.y + (around.height - badge_size) / 2,
                        badge_size, badge_size};
}

Ring countdown_ring(std::uint32_t seconds_left, std::uint32_t countdown_total, bool reduce_motion) {
  std::uint32_t d = std::max(countdown_total, seconds_left);
  if (d < 2) d = 1;
  const double n = seconds_left;
  const double full = n / d;
  const double drained = (n - 1) / d;
  if (reduce_motion) return Ring{full, std::nullopt};
  return Ring{drained, std::make_pair(full, drained)};
}

geometry::Rect controls_frame(const geometry::Rect& screen, const geometry::Rect& visible,
                              const std::optional<geometry::Rect>& area) {
  const double x = screen.x + (screen.width - controls_width) / 2;
  const geometry::Rect top{x, visible.y + visible.height - controls_height - 16, controls_width, controls_height};
  const geometry::Rect bottom{x, visible.y + 20, controls_width, controls_height};
  if (!area) return top;
  const geometry::Rect on_screen{area->x + screen.x, area->y + screen.y, area->width, area->height};
  if (overlap_area(top, on_screen) && !overlap_area(bottom, on_screen)) return bottom;
  return top;
}

GuidanceState::Present GuidanceState::present(std::uint64_t generation, std::optional<std::uint32_t> countdown) {
  Present result;
  if (generation_ > generation || (generation_ == generation && cleared_)) {
    result.stale = true;
    return result;
  }
  if (generation_ != generation) {
    result.replace_panel = true;
    generation_ = generation;
    cleared_ = false;
    countdown_total_ = 0;
  }
  if (countdown) countdown_total_ = std::max(countdown_total_, *countdown);
  result.countdown_total = countdown_total_;
  return result;
}

bool GuidanceState::clear(std::uint64_t generation) {
  if (generation < generation_) return false;
  generation_ = generation;
  cleared_ = true;
  return true;
}

}  // namespace quorbit::core::video
