// The monitors of the X display as GDK lists them, with the RandR output name that
// identifies each across restarts of the X server. Main thread (GDK).
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace quorbit::platform::linux_platform {

// The RandR output name of a monitor ("HDMI-1"); empty when X has none for it.
std::string output_name(GdkDisplay* display, GdkMonitor* monitor);

}  // namespace quorbit::platform::linux_platform
