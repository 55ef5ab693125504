// Letting the user pick what to capture: a region, a window, or a region for text.
//
// Threading: each pick blocks its caller until the user has picked or cancelled, while the
// selection overlay runs on the main thread; never call one on the main thread. Run picks
// on the blocking pool.
#pragma once

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class RegionPicker {
 public:
  virtual ~RegionPicker() = default;

  /*  91 */ virtual Result<Capture> capture_region() = 0;
  /*  92 */ virtual Result<Capture> capture_window(const desktop::window_shell::AppHandle& app) = 0;
  /* 101 */ virtual Result<Capture> capture_text_region() = 0;
};

}  // namespace quorbit::platform
