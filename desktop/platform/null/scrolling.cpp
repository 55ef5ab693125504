// The null scrolling. See scrolling.h.
#include "desktop/platform/null/scrolling.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Gives the shared null answer for the target, frame, step and automatic-scrolling calls, without
// reading the target or selection and without counting steps. Only the end question has its own
// fixed answer.
Result<ScrollingTarget> Scrolling::scrolling_target(const Capture& selection, bool skip_own_windows) {
  (void)selection;
  (void)skip_own_windows;
  return nothing<Result<ScrollingTarget>>("scrolling_target");
}

Result<desktop::records::RgbaImage> Scrolling::scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) {
  (void)target;
  (void)hide_own_windows;
  return nothing<Result<desktop::records::RgbaImage>>("scrolling_frame");
}

Result<> Scrolling::scrolling_step(const ScrollingTarget& target, double distance) {
  (void)target;
  (void)distance;
  return nothing<Result<>>("scrolling_step");
}

bool Scrolling::scrolling_automatic_available() { return nothing<bool>("scrolling_automatic_available"); }

ScrollEnd Scrolling::scrolling_at_end(const ScrollingTarget& target) {
  (void)target;
  // This answer stays the same however many steps were asked for, so a loop that waits for a
  // definite end needs another reason to stop.
  return ScrollEnd::unknown;  // without a display nothing can be asked
}

}  // namespace quorbit::platform::null
