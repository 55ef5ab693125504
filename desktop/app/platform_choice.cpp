// The platform object for this process. See platform_choice.h.
#include "desktop/app/platform_choice.h"

#include "desktop/app/linux_platform.h"

namespace quorbit::platform {

std::unique_ptr<Platform> make_platform(Backend backend) {
  if (backend == Backend::x11) return std::make_unique<LinuxPlatform>();
  return make_headless();
}

std::unique_ptr<Platform> current() { return make_platform(choose_backend().backend); }

}  // namespace quorbit::platform
