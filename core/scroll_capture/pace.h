// Scroll pacing for automatic scrolling capture: how far the next scroll step goes,
// how it grows after clean progress and shrinks when an overlap cannot be matched
// (Pace), and the back-and-forth check that confirms the end of a page (EndProbe).
//
// Distances are scroll-wheel distances in points (what the platform's scroll step
// takes); rounding is to the nearest whole number, halves away from zero.
//
// Plain values without threads; the capture's loop owns them.
#pragma once

#include <cstdint>
#include <optional>

namespace quorbit::core::scroll_capture {

struct Pace {
  double step = 0;              // distance of the next forward step
  double max_step = 0;          // the largest step
  double min_step = 0;          // the smallest step after a recovery
  double last_step = 0;         // the forward step most recently sent; 0 before the first
  std::uint8_t recoveries = 0;  // recovery steps since the last forward step

  // From the selection's height in points: max_step = 30 % of it within 1..240, the
  // first step at most 180, recoveries shrink it to no less than 40 (or max_step).
  static Pace for_selection(double height_points);

  // The distance to send as the next forward step; remembers it and resets the
  // recovery count.
  double forward();
  // A forward step led to new rows and the frames settled: the step grows by a fifth,
  // up to max_step.
  void succeeded_with_displacement();
  // One recovery step back (a negative distance): half the last forward step, then a
  // quarter; none after two, or when the last forward step was under 2 points.
  std::optional<double> recover();

  friend bool operator==(const Pace&, const Pace&) = default;
};

// The verdict of one end-probe observation.
enum class Progress : std::uint8_t { Pending, Confirmed, Growing, Failed };

// The end check: step back by `distance`, come forward again to the edge, and see the
// frame stay unchanged at the edge twice while the platform does not deny the end.
struct EndProbe {
  double distance = 0;     // the step used to probe
  std::uint8_t stage = 0;  // 0 stepped back, 1 returning, 2 at the edge again
  std::uint8_t count = 0;

  // The signed distance of the probe's next step: back in stage 0, forward after.
  [[nodiscard]] double next_step() const { return stage == 0 ? -distance : distance; }
  // One settled frame: whether it moved, whether the reference sits at the canvas's
  // bottom, whether rows were appended, whether it was unchanged, and whether the
  // platform's end check did not answer "no".
  Progress settled(bool moved, bool at_frontier, bool grew, bool unchanged, bool at_end_possible);

  friend bool operator==(const EndProbe&, const EndProbe&) = default;
};

// Rounds to the nearest whole number, halves away from zero.
[[nodiscard]] double round_half_away(double value);

}  // namespace quorbit::core::scroll_capture
