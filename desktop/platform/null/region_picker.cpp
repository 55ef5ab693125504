// The null region picker. See region_picker.h.
#include "desktop/platform/null/region_picker.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// The three captures each return the shared null answer for a Result of Capture under their own
// name; no state ties them together, so they may be called in any order.
Result<Capture> RegionPicker::capture_region() { return nothing<Result<Capture>>("capture_region"); }

Result<Capture> RegionPicker::capture_window(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<Capture>>("capture_window");
}

Result<Capture> RegionPicker::capture_text_region() { return nothing<Result<Capture>>("capture_text_region"); }

}  // namespace quorbit::platform::null
