// The null scroll shade. See scroll_shade.h.
#include "desktop/platform/null/scroll_shade.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Presenting returns the shared null answer and clearing does nothing, so clearing needs no
// earlier present and may be repeated.
Result<> ScrollShade::present_scroll_shade(const desktop::window_shell::AppHandle& app,
                                           const core::geometry::Rect& selection) {
  (void)app;
  (void)selection;
  return nothing<Result<>>("present_scroll_shade");
}

void ScrollShade::clear_scroll_shade(const desktop::window_shell::AppHandle& app) { (void)app; }

}  // namespace quorbit::platform::null
