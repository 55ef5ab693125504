// The displays of the X screen as RandR 1.5 monitors, and the conversion between root
// pixels and the points that every `Rect` of the platform interface is in.
//
// Points are root pixels divided by the GDK window scale (GDK_SCALE, an integer; 1 when
// unset), the unit GTK windows are placed in. The main display is the primary monitor,
// else the one at the origin, else the first. A monitor's name is its RandR name
// ("HDMI-1") and its id the display id made from that name (`desktop::records::placement::display_id`),
// the one window placement and the voice display use, stable across restarts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

struct Monitor {
  std::uint32_t id = 0;                 // the RandR name atom
  std::string name;                     // the RandR name
  int x = 0, y = 0;                     // origin in root pixels
  std::uint32_t width = 0, height = 0;  // size in root pixels
  bool primary = false;
};

// RandR 1.5 monitors; without RandR (or without monitors) the whole screen as one.
std::vector<Monitor> monitors(Connection& c);
// The primary monitor, else the one at the origin, else the first; nothing for none.
std::optional<Monitor> main_monitor(const std::vector<Monitor>& list);

// GDK_SCALE when it is an integer from 1 to 8, else 1.
double window_scale();

core::geometry::Rect monitor_points(const Monitor& m, double scale);

}  // namespace quorbit::platform::x11
