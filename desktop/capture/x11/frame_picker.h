// The region and window picks over a frozen frame of the screen: the backend's screen
// capture freezes the whole root in the X server (our windows out on request), the
// selection overlay (selection_overlay.h) shows it on the GTK thread for the pick, and
// the picture is read from the frame it showed. Our windows that the freeze had to hide
// (no compositor) come back as soon as the overlay covers the screen, under it.
//
//   | pick            | how                                                             |
//   |-----------------|-----------------------------------------------------------------|
//   | capture_region  | frozen root (our windows out with `exclude`), region pick, the |
//   |                 | area cut from the frozen frame over the monitors               |
//   | capture_window  | frozen root (our windows out with `hide_own`), window pick,    |
//   |                 | the window's frame from its composite pixmap or the frame      |
//
// Threading: the picks block and run on blocking threads, never on the GTK thread; the
// overlay is reached through `PostToGtk`. Two picks never overlap here: the capture
// dispatcher refuses a second one, and a second pick fails at once.
#pragma once

#include <memory>
#include <vector>

#include "desktop/capture/x11/selection_overlay.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"

namespace quorbit::desktop::capture::x11 {

class FramePicker {
 public:
  // `backend` is the platform's X11 capture; `post` runs closures on the GTK thread, where
  // the overlay is made on first use on `display` (GDK's default when null).
  FramePicker(std::shared_ptr<platform::x11::CaptureBackend> backend, PostToGtk post, GdkDisplay* display = nullptr);
  ~FramePicker();
  FramePicker(const FramePicker&) = delete;
  FramePicker& operator=(const FramePicker&) = delete;

  platform::Result<platform::Capture> capture_region(bool exclude);
  platform::Result<platform::Capture> capture_window(bool hide_own);
  // Ends a running pick with `Cancelled` (an exit request). Call on the GTK thread.
  void cancel_pick();

  platform::x11::ScreenCapture& screen() { return *capture_; }
  // The overlay, made on the GTK thread on first use (call there).
  SelectionOverlay& overlay();

 private:
  platform::Result<Selection> run_pick(SelectionMode mode, platform::x11::FrozenScreen& frozen,
                                       std::vector<PickableWindow> windows);
  // `own_hidden`: our windows are out of the frozen frame, so they cover nothing.
  std::vector<PickableWindow> pickable_windows(bool own_hidden);

  std::shared_ptr<platform::x11::CaptureBackend> backend_;  // holds capture_
  platform::x11::ScreenCapture* capture_;
  PostToGtk post_;
  GdkDisplay* display_ = nullptr;
  std::unique_ptr<SelectionOverlay> overlay_;  // made and used on the GTK thread only
};

}  // namespace quorbit::desktop::capture::x11
