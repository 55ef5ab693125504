// RandR monitors and the point scale. See x11_display.h.
#include "desktop/platform/linux/x11/x11_display.h"

#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <string_view>

#include "desktop/records/placement.h"

namespace quorbit::platform::x11 {

// Reads the monitors from the X server while holding the connection's lock, in root pixels, and
// hands the list to main_monitor, which only chooses from it. window_scale gives the divisor that
// monitor_points applies to turn one monitor into points. The list always has at least one entry,
// since an empty result is replaced by the whole screen.
std::vector<Monitor> monitors(Connection& c) {
  auto guard = c.lock();
  std::vector<Monitor> list;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(c.display(), &event_base, &error_base) && XRRQueryVersion(c.display(), &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    ErrorTrap trap(c);
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(c.display(), c.root(), True, &count);
    for (int i = 0; info && i < count; ++i) {
      // A monitor without area is dropped; if that drops them all, the whole-screen entry below
      // takes over.
      if (info[i].width <= 0 || info[i].height <= 0) continue;
      Monitor m;
      if (char* name = XGetAtomName(c.display(), info[i].name)) {
        m.name = name;
        XFree(name);
      }
      m.id = desktop::records::placement::display_id(m.name);
      m.x = info[i].x;
      m.y = info[i].y;
      m.width = static_cast<std::uint32_t>(info[i].width);
      m.height = static_cast<std::uint32_t>(info[i].height);
      m.primary = info[i].primary;
      list.push_back(std::move(m));
    }
    if (info) XRRFreeMonitors(info);
  }
  if (list.empty()) {
    Monitor whole;
    whole.name = "screen";
    whole.id = desktop::records::placement::display_id(whole.name);
    whole.width = static_cast<std::uint32_t>(DisplayWidth(c.display(), c.screen()));
    whole.height = static_cast<std::uint32_t>(DisplayHeight(c.display(), c.screen()));
    whole.primary = true;
    list.push_back(whole);
  }
  return list;
}

std::optional<Monitor> main_monitor(const std::vector<Monitor>& list) {
  // The whole list is searched for a primary first, so a primary in second place wins over a first
  // monitor at 0,0.
  for (const auto& m : list)
    if (m.primary) return m;
  for (const auto& m : list)
    if (m.x == 0 && m.y == 0) return m;
  if (list.empty()) return std::nullopt;
  return list.front();
}

double window_scale() {
  const char* text = std::getenv("GDK_SCALE");
  if (!text) return 1;
  std::string_view value(text);
  // One digit only, so "2" gives 2 while "0", "9", "12" and "1.5" give 1; the divisor is never
  // zero.
  if (value.size() != 1 || value[0] < '1' || value[0] > '8') return 1;
  return value[0] - '0';
}

core::geometry::Rect monitor_points(const Monitor& m, double scale) {
  // At scale 2, a 3840x2160 monitor at 1920,0 becomes 1920x1080 at 960,0. The division is in
  // double, so odd pixel counts keep their half.
  return {m.x / scale, m.y / scale, m.width / scale, m.height / scale};
}

}  // namespace quorbit::platform::x11
