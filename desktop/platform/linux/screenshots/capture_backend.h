// The X11 bodies of the platform's screenshot grabs: the window under the pointer, the
// main display, the voice capture's display, capture sources and their icons, and the
// screen capture the pickers freeze the screen with (the region and window picks are the
// capture feature's view, capture/x11/).
//
//   | operation                  | how                                                        |
//   |----------------------------|------------------------------------------------------------|
//   | capture_window_at_pointer  | the front pickable window under the point, grabbed live   |
//   | capture_full               | the main display (our windows out with `exclude`)          |
//   | capture_voice_display      | the display, our windows out with `hide_own`, the voice    |
//   |                            | overlay always out; PNG only                               |
//
// Threading: the capture operations block and run on blocking threads, never on the GTK
// thread. Two captures never overlap here: the capture dispatcher refuses a second one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "desktop/platform/linux/screenshots/window_list.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"

namespace quorbit::platform::x11 {

inline constexpr const char* pointer_unavailable_sentence =
    "The pointer location is unavailable. Try Capture Window from the menu bar.";
inline constexpr const char* display_changed_sentence =
    "The display arrangement changed. Hold the shortcut and circle the area again.";
inline constexpr const char* no_window_sentence =
    "No app window was found under the pointer. Point inside a window and say \u201ccapture this window\u201d, or "
    "choose Capture Window from the menu bar.";

class CaptureBackend {
 public:
  // `capture` is the backend's own X connection.
  explicit CaptureBackend(std::unique_ptr<ScreenCapture> capture);

  Result<std::pair<Capture, desktop::records::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                        double y);
  Result<Capture> capture_full(bool exclude);
  // `voice_overlay`: the X ids of the shared voice overlay's windows.
  Result<Capture> capture_voice_display(const VoiceDisplay& display, bool hide_own,
                                        const std::vector<Window>& voice_overlay);
  desktop::records::SourceContext capture_source_snapshot(const core::geometry::Rect& area);
  // Application id → icon data URL for the sources that got one.
  std::map<std::string, std::string> voice_source_icons(std::vector<desktop::records::CaptureSource> sources);

  ScreenCapture& screen() { return *capture_; }

 private:
  std::unique_ptr<ScreenCapture> capture_;
};

}  // namespace quorbit::platform::x11
