// The scrolling capture's shade on X11: up to four undecorated, click-through panels
// that dim the display holding the selection everywhere but a hole around it (geometry
// in core/video/overlay_geometry.h). Each panel is an override-redirect GTK window (no
// window manager frame, never in the taskbar, above normal windows) painted with Cairo
// in black at 40 % and given an empty input shape, so clicks and wheel turns reach the
// page below. Without a compositor a translucent panel would paint black, so no shade
// is shown there.
//
// The panels' X ids are kept under a lock of their own: the scrolling backend
// reads them on its worker thread to leave the panels out of every frame and window list.
//
// Threading: as platform::ScrollShade.
#pragma once

#include <memory>
#include <vector>

#include "desktop/platform/scroll_shade.h"

namespace quorbit::platform::linux_platform {
class LinuxSession;
}

namespace quorbit::desktop::scroll_capture::x11 {

class AreaShade : public platform::ScrollShade {
 public:
  // Gives the session the panels' ids; the session's capture names the displays.
  explicit AreaShade(platform::linux_platform::LinuxSession& session);
  ~AreaShade() override;

  // Replaces the shade with one around `selection` (points) on the display that shows
  // most of it; nothing when no display does.
  platform::Result<> present_scroll_shade(const window_shell::AppHandle& app,
                                          const core::geometry::Rect& selection) override;
  // Closes every panel and empties the id list.
  void clear_scroll_shade(const window_shell::AppHandle& app) override;

  struct Panels;  // the panels and their ids

 private:
  platform::linux_platform::LinuxSession& session_;
  std::shared_ptr<Panels> panels_;  // shared with the session's id reader
};

}  // namespace quorbit::desktop::scroll_capture::x11
