// The region picker of a platform without a display: there is no screen to pick from.
//
// Threading: as the interface (region_picker.h); thread-safe.
#pragma once

#include "desktop/platform/region_picker.h"

namespace quorbit::platform::null {

class RegionPicker : public platform::RegionPicker {
 public:
  Result<Capture> capture_region() override;
  Result<Capture> capture_window(const desktop::window_shell::AppHandle& app) override;
  Result<Capture> capture_text_region() override;
};

}  // namespace quorbit::platform::null
