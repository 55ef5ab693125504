// The Linux platform's wiring. See linux_platform.h.
#include "desktop/platform/linux/linux_backend.h"

#include "desktop/platform/linux/screen_reading/atspi/reader.h"

namespace quorbit::platform {

LinuxBackend::LinuxBackend() = default;

LinuxBackend::~LinuxBackend() {
  // Work still waiting for a loop that never came is answered as refused.
  {
    std::lock_guard lock(app_->mutex);
    app_->ended = true;
  }
  app_->given.notify_all();
}

Capabilities LinuxBackend::capabilities() {
  Capabilities offered;
  offered.display = true;
  // The cards, the palette and the kept colour picker are the features' views': the
  // program's platform (desktop/app/linux_platform.h) adds them.
  offered.accessibility_enabled = [] { return atspi::accessibility_enabled(); };
  return offered;
}

}  // namespace quorbit::platform
