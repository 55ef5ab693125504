// The shade drawn around the selection during a scrolling capture.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// clear_scroll_shade posts without waiting.
#pragma once

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class ScrollShade {
 public:
  virtual ~ScrollShade() = default;

  /*  99 */ virtual Result<> present_scroll_shade(const desktop::window_shell::AppHandle& app,
                                                  const core::geometry::Rect& selection) = 0;
  /* 100 */ virtual void clear_scroll_shade(const desktop::window_shell::AppHandle& app) = 0;
};

}  // namespace quorbit::platform
