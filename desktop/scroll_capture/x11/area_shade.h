// The scrolling capture's shade on X11: up to four undecorated, click-through panels
// that dim the display holding the selection everywhere but a hole around it (geometry
// in core/video/overlay_geometry.h). Each panel is an override-redirect GTK window (no
// window manager frame, never in the taskbar, above normal windows) painted with Cairo
// in black at 40 % and given an empty input shape, so clicks and wheel turns reach the
// page below. Without a compositor a translucent panel would paint black, so no shade
// is shown there.
//
// The panels' X ids are kept under a lock of their own: the backend's scrolling side
// reads them on its worker thread to leave the panels out of every frame and window list.
//
// Threading: as platform::ScrollShade.
#pragma once

#include <memory>
#include <vector>

#include "desktop/platform/scroll_shade.h"

namespace quorbit::platform {
class LinuxBackend;
}

namespace quorbit::desktop::scroll_capture::x11 {

class AreaShade : public platform::ScrollShade {
 public:
  // Gives the backend the panels' ids; the backend's capture names the displays.
  explicit AreaShade(platform::LinuxBackend& backend);
  ~AreaShade() override;

  // Replaces the shade with one around `selection` (points) on the display that shows
  // most of it; nothing when no display does.
  platform::Result<> present_scroll_shade(const platform::AppHandle& app, const platform::Rect& selection) override;
  // Closes every panel and empties the id list.
  void clear_scroll_shade(const platform::AppHandle& app) override;

  struct Panels;  // the panels and their ids

 private:
  platform::LinuxBackend& backend_;
  std::shared_ptr<Panels> panels_;  // shared with the backend's id reader
};

}  // namespace quorbit::desktop::scroll_capture::x11
