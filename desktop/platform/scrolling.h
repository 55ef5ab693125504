// Scrolling capture: the target under a selection, its frames, scrolling it and whether it
// has reached its end.
//
// Threading: callable from any thread but not the main thread: each operation blocks until
// the display answers (frames are captures). Run them on the blocking pool.
#pragma once

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Scrolling {
 public:
  virtual ~Scrolling() = default;

  /*  94 */ virtual Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) = 0;
  /*  95 */ virtual Result<desktop::records::RgbaImage> scrolling_frame(const ScrollingTarget& target,
                                                                        bool hide_own_windows) = 0;
  /*  96 */ virtual Result<> scrolling_step(const ScrollingTarget& target, double distance) = 0;
  /*  97 */ virtual bool scrolling_automatic_available() = 0;
  /*  98 */ virtual ScrollEnd scrolling_at_end(const ScrollingTarget& target) = 0;
};

}  // namespace quorbit::platform
