// The platform object for this process. See platform_choice.h.
#include "desktop/app/platform_choice.h"

#include "desktop/app/linux_platform.h"

namespace quorbit::platform {

Shell make_platform(Backend backend) {
  if (backend == Backend::x11) return Shell{std::make_shared<LinuxPlatform>()};
  return make_headless();
}

Shell current() { return make_platform(choose_backend().backend); }

}  // namespace quorbit::platform
