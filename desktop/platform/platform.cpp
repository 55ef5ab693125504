// Whether the clipboard palette is supported. See platform.h.
#include "desktop/platform/platform.h"

#include <mutex>

namespace quorbit::platform {

bool clipboard_palette_supported(Platform& platform) {
  static std::once_flag once;
  static bool supported = false;
  std::call_once(once, [&] {
    // A platform without the palette's panel has the null one, which offers it.
    auto* panel = dynamic_cast<PalettePanel*>(&platform);
    supported = panel == nullptr || panel->supports_clipboard_palette();
  });
  return supported;
}

}  // namespace quorbit::platform
