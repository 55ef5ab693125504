// The X11 bodies of the platform's screenshot operations: region and window pickers
// through the selection overlay, the window under the pointer, the main display, the
// voice capture's display, capture sources and their icons.
//
//   | operation                  | how                                                        |
//   |----------------------------|------------------------------------------------------------|
//   | capture_region / text      | frozen root (our windows out with `exclude`), region pick, |
//   |                            | the area cut from the frozen frame over the monitors       |
//   | capture_window             | frozen root (our windows out with `hide_own`), window pick,|
//   |                            | the window's frame from its composite pixmap or the frame  |
//   | capture_window_at_pointer  | the front pickable window under the point, grabbed live   |
//   | capture_full               | the main display (our windows out with `exclude`)          |
//   | capture_voice_display      | the display, our windows out with `hide_own`, the voice    |
//   |                            | overlay always out; PNG only                               |
//
// Threading: the capture operations block and run on blocking threads, never on the GTK
// thread; the overlay is reached through `PostToGtk`. Two captures never overlap here:
// the capture dispatcher refuses a second one, and a second pick fails at once.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "desktop/platform/linux/selection_overlay.h"
#include "desktop/platform/linux/window_list.h"
#include "desktop/platform/linux/x11_capture.h"

namespace quorbit::platform::x11 {

inline constexpr const char* pointer_unavailable_sentence =
    "The pointer location is unavailable. Try Capture Window from the menu bar.";
inline constexpr const char* display_changed_sentence =
    "The display arrangement changed. Hold the shortcut and circle the area again.";

class CaptureBackend {
 public:
  // `capture` is the backend's own X connection; `post` runs closures on the GTK thread,
  // where the overlay is made on first use on `display` (GDK's default when null).
  CaptureBackend(std::unique_ptr<ScreenCapture> capture, PostToGtk post, GdkDisplay* display = nullptr);
  ~CaptureBackend();

  Result<Capture> capture_region(bool exclude);
  Result<Capture> capture_window(bool hide_own);
  Result<std::pair<Capture, CaptureSource>> capture_window_at_pointer(bool exclude_own, double x, double y);
  Result<Capture> capture_full(bool exclude);
  // `voice_overlay`: the X ids of the shared voice overlay's windows.
  Result<Capture> capture_voice_display(const VoiceDisplay& display, bool hide_own,
                                        const std::vector<Window>& voice_overlay);
  SourceContext capture_source_snapshot(const Rect& area);
  // Application id → icon data URL for the sources that got one.
  std::map<std::string, std::string> voice_source_icons(std::vector<CaptureSource> sources);
  // Ends a running pick with `Cancelled` (an exit request). Call on the GTK thread.
  void cancel_pick();

  ScreenCapture& screen() { return *capture_; }
  // The overlay, made on the GTK thread on first use (call there).
  SelectionOverlay& overlay();

 private:
  Result<Selection> run_pick(SelectionMode mode, std::shared_ptr<const BgrxFrame> frame,
                             std::vector<PickableWindow> windows);
  // `own_hidden`: our windows are out of the frozen frame, so they cover nothing.
  std::vector<PickableWindow> pickable_windows(bool own_hidden);

  std::unique_ptr<ScreenCapture> capture_;
  PostToGtk post_;
  GdkDisplay* display_ = nullptr;
  std::unique_ptr<SelectionOverlay> overlay_;  // made and used on the GTK thread only
};

}  // namespace quorbit::platform::x11
