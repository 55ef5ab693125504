// The display under the pointer. See display_under_pointer.h.
#include "desktop/platform/linux/screenshots/display_under_pointer.h"

#include <X11/Xlib.h>

#include <utility>

#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/screenshots/screenshots_backend.h"

namespace quorbit::platform {

namespace color_picker {

// Finds the pointer's monitor in root pixels and describes it with bounds in points and size in
// pixels. The voice_display operation reads pointer, monitors and scale from the same capture
// backend and passes them in here, so the choice itself needs no X connection. Edges are
// half-open: with two monitors 1920 wide side by side, x 1919 is on the first and x 1920 on the
// second. The name and id check also covers the first monitor when it is only the fallback.
Result<VoiceDisplay> display_at(const std::vector<x11::Monitor>& monitors, int x, int y, double scale) {
  if (monitors.empty()) return std::unexpected(PlatformError::capture("No display is available."));
  const x11::Monitor* found = &monitors.front();
  for (const auto& m : monitors) {
    if (x >= m.x && x < m.x + int(m.width) && y >= m.y && y < m.y + int(m.height)) {
      found = &m;
      break;
    }
  }
  if (found->name.empty() || found->id == 0)
    return std::unexpected(PlatformError::capture("The active display could not be identified."));
  return VoiceDisplay{found->id, x11::monitor_points(*found, scale), found->width, found->height};
}

}  // namespace color_picker

namespace {

// The pointer in root pixels, on the capture's own connection.
std::optional<std::pair<int, int>> pointer(x11::Connection& c) {
  x11::ErrorTrap trap(c);
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // XQueryPointer returns False when the pointer is on another X screen, so its coordinates are
  // not used then.
  if (!XQueryPointer(c.display(), c.root(), &root, &child, &x, &y, &wx, &wy, &mask) || trap.error())
    return std::nullopt;
  return std::pair{x, y};
}

}  // namespace

Result<VoiceDisplay> linux_platform::ScreenshotsBackend::voice_display(const desktop::window_shell::AppHandle&) {
  auto backend = session_->capture_backend();
  if (!backend) return std::unexpected(PlatformError::capture("No display is available."));
  auto& screen = backend->screen();
  // Without a pointer position the root origin is used, which gives the monitor covering (0, 0),
  // or else the first one.
  auto at = pointer(screen.connection()).value_or(std::pair{0, 0});
  return color_picker::display_at(screen.monitors(), at.first, at.second, screen.scale());
}

}  // namespace quorbit::platform
