// Scrolling capture on a platform without a display: no window to scroll; the end cannot be asked.
//
// Threading: as the interface (scrolling.h); thread-safe.
#pragma once

#include "desktop/platform/scrolling.h"

namespace quorbit::platform::null {

class Scrolling : public platform::Scrolling {
 public:
  Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) override;
  Result<desktop::records::RgbaImage> scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) override;
  Result<> scrolling_step(const ScrollingTarget& target, double distance) override;
  bool scrolling_automatic_available() override;
  ScrollEnd scrolling_at_end(const ScrollingTarget& target) override;
};

}  // namespace quorbit::platform::null
