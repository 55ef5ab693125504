// The Linux platform's wiring. See linux_platform.h.
#include "desktop/platform/linux/linux_platform.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "desktop/platform/linux/atspi/reader.h"

namespace quorbit::platform {

LinuxPlatform::LinuxPlatform() : HeadlessPlatform(Unrecorded{}) {}

LinuxPlatform::~LinuxPlatform() {
  // Work still waiting for a loop that never came is answered as refused.
  {
    std::lock_guard lock(app_->mutex);
    app_->ended = true;
  }
  app_->given.notify_all();
}

bool LinuxPlatform::display_available() {
  // Once GTK has opened the display there is nothing to ask.
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) return true;
  Display* probe = XOpenDisplay(nullptr);
  if (!probe) return false;
  XCloseDisplay(probe);
  return true;
}

Capabilities LinuxPlatform::capabilities() {
  auto offered = Platform::capabilities();
  offered.display = true;
  offered.accessibility_enabled = [] { return atspi::accessibility_enabled(); };
  return offered;
}

}  // namespace quorbit::platform
