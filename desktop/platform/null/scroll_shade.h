// The scroll shade of a platform without a display: nothing to shade.
//
// Threading: as the interface (scroll_shade.h); thread-safe.
#pragma once

#include "desktop/platform/scroll_shade.h"

namespace quorbit::platform::null {

class ScrollShade : public platform::ScrollShade {
 public:
  Result<> present_scroll_shade(const desktop::window_shell::AppHandle& app,
                                const core::geometry::Rect& selection) override;
  void clear_scroll_shade(const desktop::window_shell::AppHandle& app) override;
};

}  // namespace quorbit::platform::null
