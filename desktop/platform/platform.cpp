// The platform object's capabilities and the factory. See platform.h.
#include "desktop/platform/platform.h"

#include <cstdlib>
#include <mutex>

#include "desktop/platform/headless/headless_platform.h"
#include "desktop/platform/linux/headless_desktop.h"
#include "desktop/platform/linux/linux_platform.h"

namespace quorbit::platform {

Capabilities Platform::capabilities() {
  Capabilities offered;
  offered.native_cards = draws_cards();
  offered.clipboard_palette = supports_clipboard_palette();
  offered.kept_color_picker = reuses_color_picker();
  return offered;
}

// ---- factory ------------------------------------------------------------------------------

std::unique_ptr<Platform> current() {
  // QUORBIT_HEADLESS=1 keeps a machine with a display headless (the browser tests).
  const char* headless = std::getenv("QUORBIT_HEADLESS");
  if (headless && std::string_view(headless) == "1") return std::make_unique<HeadlessDesktopPlatform>();
  if (LinuxPlatform::display_available()) return std::make_unique<LinuxPlatform>();
  return std::make_unique<HeadlessDesktopPlatform>();
}

bool clipboard_palette_supported(Platform& platform) {
  static std::once_flag once;
  static bool supported = false;
  std::call_once(once, [&] { supported = platform.supports_clipboard_palette(); });
  return supported;
}

}  // namespace quorbit::platform
