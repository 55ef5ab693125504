// The program's platform on a Linux desktop, composed here and nowhere else: one backend
// per kind of the system (desktop/platform/linux/<kind>/: X11, GTK, PulseAudio, AT-SPI,
// Tesseract), each with its own state and the one session they share, and each feature's
// native view (its x11/ folder) for the kind that shows its window or panel. The Shell
// takes the kinds from kinds().
//
// Threading: as the kind interfaces: operations may be called from any thread.
#pragma once

#include <memory>

#include "desktop/capture/x11/selection_picker.h"
#include "desktop/clipboard_palette/x11/palette_window.h"
#include "desktop/color_picker/x11/picker_panel.h"
#include "desktop/platform/linux/applications/applications_backend.h"
#include "desktop/platform/linux/audio/audio_backend.h"
#include "desktop/platform/linux/image_analysis/image_analysis_backend.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/opener/opener_backend.h"
#include "desktop/platform/linux/pasteboard/pasteboard_backend.h"
#include "desktop/platform/linux/programs/programs_backend.h"
#include "desktop/platform/linux/screen_reading/screen_reading_backend.h"
#include "desktop/platform/linux/screenshots/screenshots_backend.h"
#include "desktop/platform/linux/scrolling/scrolling_backend.h"
#include "desktop/platform/linux/session/session_backend.h"
#include "desktop/platform/linux/shortcuts/shortcuts_backend.h"
#include "desktop/platform/linux/tray/tray_backend.h"
#include "desktop/platform/linux/windows/windows_backend.h"
#include "desktop/platform/platform.h"
#include "desktop/preview/x11/preview_view.h"
#include "desktop/scroll_capture/x11/area_shade.h"
#include "desktop/video/x11/guidance_panel.h"
#include "desktop/voice_capture/x11/take_overlay.h"

namespace quorbit::platform {

class LinuxPlatform final : public Platform {
 public:
  // Makes every backend and view; none opens a window, a connection or a thread until its
  // first operation.
  LinuxPlatform();
  ~LinuxPlatform() override;

  // A display, the accessibility bus asked on each call, and what the views offer: the
  // native cards, the palette, the kept colour picker.
  Capabilities capabilities() override;
  // Every kind, for the Shell.
  Kinds kinds() const;

  // What the backends and views share.
  std::shared_ptr<linux_platform::LinuxSession> linux_session;
  // The system's kinds.
  std::shared_ptr<linux_platform::TrayBackend> tray;
  std::shared_ptr<linux_platform::SessionBackend> session;
  std::shared_ptr<linux_platform::ProgramsBackend> programs;
  std::shared_ptr<linux_platform::WindowsBackend> windows;
  std::shared_ptr<linux_platform::PasteboardBackend> pasteboard;
  std::shared_ptr<linux_platform::PasteboardWatchBackend> pasteboard_watch;
  std::shared_ptr<linux_platform::ShortcutsBackend> shortcuts;
  std::shared_ptr<linux_platform::ApplicationsBackend> applications;
  std::shared_ptr<linux_platform::AudioBackend> audio;
  std::shared_ptr<linux_platform::ScreenReadingBackend> screen_reading;
  std::shared_ptr<linux_platform::ImageAnalysisBackend> image_analysis;
  std::shared_ptr<linux_platform::ScreenshotsBackend> screenshots;
  std::shared_ptr<linux_platform::ScrollingBackend> scrolling;
  std::shared_ptr<linux_platform::OpenerBackend> opener;
  // The features' views.
  std::shared_ptr<desktop::preview::x11::PreviewView> preview_cards;
  std::shared_ptr<desktop::capture::x11::SelectionPicker> region_picker;
  std::shared_ptr<desktop::color_picker::x11::PickerPanel> color_picker_panel;
  std::shared_ptr<desktop::scroll_capture::x11::AreaShade> scroll_shade;
  std::shared_ptr<desktop::clipboard_palette::x11::PaletteWindow> palette_panel;
  std::shared_ptr<desktop::voice_capture::x11::TakeOverlay> voice_overlay;
  std::shared_ptr<desktop::video::x11::GuidancePanel> recording_guidance;
};

}  // namespace quorbit::platform
