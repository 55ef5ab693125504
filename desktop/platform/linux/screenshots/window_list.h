// The on-screen window list of X11, front to back, and the capture sources built from
// it: which applications and windows lie under a captured rectangle.
//
// The list is `_NET_CLIENT_LIST_STACKING` reversed (the root's children from
// `XQueryTree`, reversed, when no window manager keeps that list). Windows that are not
// viewable, hidden (`_NET_WM_STATE_HIDDEN`) or on another desktop are left out. Each
// window gets a layer from its type and state:
//
//   | layer | windows                                                       |
//   |-------|---------------------------------------------------------------|
//   | 0     | normal, dialog                                                |
//   | 3     | utility, toolbar, splash, and windows kept above               |
//   | 20    | dock                                                          |
//   | −1    | desktop, and windows kept below                               |
//   | 1000  | notifications, tooltips, menus, override-redirect windows     |
//
// Dock, desktop and notification windows are the system overlays, never sources.
// Bounds are the window's frame (client geometry and `_NET_FRAME_EXTENTS`) in points;
// the "at least 2 points wide and high" rule applies to the client area, since a
// window manager's decorations make any window wide enough.
//
// Threading: any thread except the GTK main thread (the accessibility check waits on
// D-Bus); serialised on the connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

// One listed window.
struct ListedWindow {
  Window client = 0;                             // the application's window (the X id sources carry)
  core::geometry::Rect bounds;                   // frame in points
  double content_width = 0, content_height = 0;  // the client area without decorations, points
  int layer = 0;
  std::optional<double> alpha;  // _NET_WM_WINDOW_OPACITY as 0..1, when set
  bool system_overlay = false;  // dock, desktop, notification
};

// Front to back. `scale` turns root pixels into points.
std::vector<ListedWindow> list_windows(Connection& c, double scale);

inline constexpr const char* accessibility_off_note =
    "Accessibility is off. App/window attribution and OCR still work; enable Accessibility for richer text and "
    "page URLs, then start a new capture.";

// The sources under `area` (points), front to back. Never fails: problems become notes.
// `accessibility_trusted` is what `accessibility_enabled` answered. The windows of
// process `own_pid` (when not 0) and the windows in `own` are never sources: a capture
// is never attributed to our own windows, shown or hidden.
desktop::records::SourceContext snapshot(Connection& c, const core::geometry::Rect& area, double scale,
                                         bool accessibility_trusted, std::int32_t own_pid = 0,
                                         const std::vector<Window>& own = {});

// True when the AT-SPI bus answers on the session bus and org.a11y.Status.IsEnabled is
// true.
bool accessibility_enabled();

// The front window under a point (points) that a window pick may take: layer 0, not a
// system overlay, a positive frame holding the point, not one of `skip`. Its source.
std::optional<desktop::records::CaptureSource> window_at(Connection& c, double x, double y, double scale,
                                                         const std::vector<Window>& skip);

// Icons for the first 8 sources (as "data:image/png;base64,…", at most 64 × 64): the
// window's `_NET_WM_ICON`, else the application's theme icon. Cached per application id
// for the process's life (a miss too); looked up once per process id per call.
void fill_icons(Connection& c, std::vector<desktop::records::CaptureSource>& sources);

}  // namespace quorbit::platform::x11
