// The geometry of the scrolling capture's shade and of the recording guidance overlay:
// which display a selection or window is on, the dimming rectangles around a hole,
// the corner brackets of a recorded area, the countdown badge and its ring, and where
// the floating recording controls go. Pure functions; the native panels draw them.
//
// Coordinates: global display points. The scroll shade and every display, window and
// area argument are y-down with the origin at the top left of the main display. The
// guidance overlay draws in panel coordinates: origin at the bottom left of the
// recorded display, y up (the panel covers the whole display); screen and visible
// frames for the controls are in the same y-up global space.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/video/options.h"

namespace quorbit::core::video {

// ---- scroll shade --------------------------------------------------------------------

// The display showing most of the selection (largest overlap; a later display wins a
// tie), or none when no display overlaps it.
[[nodiscard]] std::optional<std::size_t> display_for(const geometry::Rect& selection,
                                                     std::span<const geometry::Rect> displays);

// The shade pieces around the selection grown to whole points and by the margin
// (rounded, at least 1) on every side, clipped to the display: top and bottom span the
// display's width, left and right fill the band between them, so none overlap. Empty
// for non-finite or empty input, or when the hole covers the display.
[[nodiscard]] std::vector<geometry::Rect> shade_layout(const geometry::Rect& display, const geometry::Rect& selection,
                                                       double margin);

// ---- recording guidance ----------------------------------------------------------------

// The id of the display that shows most of the window (a later display wins a tie).
[[nodiscard]] std::optional<std::uint32_t> display_for_window(
    const geometry::Rect& window, std::span<const std::pair<std::uint32_t, geometry::Rect>> displays);

inline constexpr std::string_view area_outside_display = "The recording area is outside the selected display.";

// The dimming rectangles around a recorded area, in panel coordinates: below, above,
// left and right of it, those with a positive size. None without an area. Error
// (area_outside_display) when a number is not finite, a size is not positive, or the
// area is not wholly inside the display.
[[nodiscard]] std::expected<std::vector<geometry::Rect>, std::string> shade_rects(
    const geometry::Rect& display, const std::optional<geometry::Rect>& area);

// What the guidance frames on the recorded display.
struct Framing {
  std::optional<geometry::Rect> rect;  // in panel coordinates; none: the badge centres on the screen
  bool brackets = false;               // corner brackets around rect (an area smaller than the display)
  bool controls_avoid = false;         // the controls keep off rect (same case)
};
// An area smaller than the display is framed with brackets; otherwise a recorded
// window's part inside the display (when it is not the whole display) only centres the
// badge; otherwise nothing is framed.
[[nodiscard]] Framing frame_for(const geometry::Rect& display, const std::optional<geometry::Rect>& area,
                                bool window_target, const std::optional<geometry::Rect>& window);

// The eight bracket bars around a framed rectangle: arms of min(w/2, 26, h/2) + 7
// points, 4 thick, 3 points off the rectangle; lower left, upper left, lower right,
// upper right, each horizontal then vertical.
[[nodiscard]] std::array<geometry::Rect, 8> bracket_rects(const geometry::Rect& framed);

inline constexpr double badge_size = 136;
// The 136-point countdown badge centred on `around`.
[[nodiscard]] geometry::Rect badge_frame(const geometry::Rect& around);

// The countdown ring: with reduce motion it stands at n / d; otherwise it drains over
// one second from n / d to (n − 1) / d, where d = max(total, n), taken as 1 below 2.
struct Ring {
  double stroke_end = 0;
  std::optional<std::pair<double, double>> drain;  // from, to (none with reduce motion)
};
[[nodiscard]] Ring countdown_ring(std::uint32_t seconds_left, std::uint32_t countdown_total, bool reduce_motion);

inline constexpr double controls_width = 344;
inline constexpr double controls_height = 48;
// The recording controls' frame on a screen (frame and visible frame, y up): centred
// horizontally, at the top of the visible frame (16 points below it), or 20 points
// above its bottom when at the top they would cover the area (panel coordinates of
// that screen) and at the bottom they would not.
[[nodiscard]] geometry::Rect controls_frame(const geometry::Rect& screen, const geometry::Rect& visible,
                                            const std::optional<geometry::Rect>& area);

// The guidance state of one process: later generations replace earlier ones, and once
// a generation is cleared its late presents (a countdown tick) do nothing. The
// countdown total only grows within a generation. Main thread only.
class GuidanceState {
 public:
  struct Present {
    bool stale = false;          // do nothing, answer no window numbers
    bool replace_panel = false;  // a new generation: close the old panel first
    std::uint32_t countdown_total = 0;
  };
  Present present(std::uint64_t generation, std::optional<std::uint32_t> countdown);
  // True when the generation is at least the stored one: the panel is taken down.
  bool clear(std::uint64_t generation);

  [[nodiscard]] std::uint64_t generation() const { return generation_; }

 private:
  std::uint64_t generation_ = 0;
  std::uint32_t countdown_total_ = 0;
  bool cleared_ = false;
};

}  // namespace quorbit::core::video
