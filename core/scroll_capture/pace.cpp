// Scroll pacing and the end probe; the rules are described in pace.h.
#include "core/scroll_capture/pace.h"

#include <algorithm>
#include <cmath>

namespace quorbit::core::scroll_capture {

double round_half_away(double value) { return std::round(value); }

// A height of 1,000 gives max_step 240, step 180 and min_step 40; a height of 100 gives 30 for all
// three, as the caps never exceed max_step.
Pace Pace::for_selection(double height_points) {
  Pace pace;
  pace.max_step = round_half_away(std::clamp(height_points * 0.3, 1.0, 240.0));
  pace.step = std::min(pace.max_step, 180.0);
  pace.min_step = std::min(pace.max_step, 40.0);
  return pace;
}

double Pace::forward() {
  last_step = step;
  recoveries = 0;
  return step;
}

void Pace::succeeded_with_displacement() { step = std::min(round_half_away(step * 1.2), max_step); }

// The way back is taken from last_step, while step shrinks for the next forward move. With both at
// 100 and min_step 40, the first call returns -50 and leaves step 50, the second returns -25 and
// leaves 40, and the third returns nullopt.
std::optional<double> Pace::recover() {
  if (recoveries >= 2 || last_step < 2.0) return std::nullopt;
  recoveries += 1;
  step = std::max(round_half_away(step * 0.5), min_step);
  return -std::max(round_half_away(last_step / std::exp2(recoveries)), 1.0);
}

// Growth outranks every stage and leaves the probe's state untouched.
Progress EndProbe::settled(bool moved, bool at_frontier, bool grew, bool unchanged, bool at_end_possible) {
  if (grew) return Progress::Growing;
  switch (stage) {
    case 0:
      if (at_frontier || !moved) return Progress::Failed;
      stage = 1;
      count = 0;
      return Progress::Pending;
    case 1:
      if (!moved) return Progress::Failed;
      if (at_frontier) {
        stage = 2;
        count = 0;
        return Progress::Pending;
      }
      // Two moved frames short of the edge are tolerated on the way forward; a third fails the
      // probe.
      if (count <= 1) {
        count += 1;
        return Progress::Pending;
      }
      return Progress::Failed;
    default:
      if (!(at_frontier && unchanged && !moved && at_end_possible)) return Progress::Failed;
      if (count == 0) {
        count = 1;
        return Progress::Pending;
      }
      return Progress::Confirmed;
  }
}

}  // namespace quorbit::core::scroll_capture
