// The scrolling capture's shade on X11: up to four undecorated, click-through panels
// that dim the display holding the selection everywhere but a hole around it (geometry
// in core/video/overlay_geometry.h). Each panel is an override-redirect GTK window (no
// window manager frame, never in the taskbar, above normal windows) painted with Cairo
// in black at 40 % and given an empty input shape, so clicks and wheel turns reach the
// page below. Without a compositor a translucent panel would paint black, so no shade
// is shown there.
//
// The panels' X ids are kept under a lock of their own: the scrolling side reads them on
// its worker thread to leave the panels out of every frame and window list.
//
// Threading: `present` and `close` run on the GTK main thread only; `window_ids` on any.
#pragma once

#include <vector>

#include "desktop/platform/types.h"

namespace quorbit::platform::x11::scroll_shade {

// Replaces the shade with one around `selection` (points) on the display that shows most
// of it; nothing when no display does. `displays` are the monitors in points.
void present(const Rect& selection, const std::vector<Rect>& displays);
// Closes every panel and empties the id list.
void close();
// A copy of the current panels' X ids.
std::vector<unsigned long> window_ids();  // X window ids

}  // namespace quorbit::platform::x11::scroll_shade
