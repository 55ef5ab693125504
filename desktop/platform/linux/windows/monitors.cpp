// Monitors and their output names. See monitors.h.
#include "desktop/platform/linux/windows/monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace quorbit::platform::linux_platform {

// An empty result makes screen_for derive the display id from the monitor's index instead.
std::string output_name(GdkDisplay* display, GdkMonitor* monitor) {
  if (!GDK_IS_X11_MONITOR(monitor)) return {};
  Display* x = gdk_x11_display_get_xdisplay(display);
  // Reads the configuration the X server already holds; XRRGetScreenResources could probe the
  // hardware, which is slow.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  if (!resources) return {};
  std::string name;
  if (XRROutputInfo* info = XRRGetOutputInfo(x, resources, gdk_x11_monitor_get_output(monitor))) {
    // Copied by its given length before the info that owns the characters is freed.
    name.assign(info->name, std::size_t(info->nameLen));
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(resources);
  return name;
}

}  // namespace quorbit::platform::linux_platform
