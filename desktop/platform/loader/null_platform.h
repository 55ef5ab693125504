// The platform of a program run without a display: the null kind of each (platform/null/),
// except that text recognition is the real one and the activity panel a window of its
// own (headless_desktop.h), and files and addresses go to the desktop's opener. It records
// nothing.
//
// Composed of one object per kind, as app/'s LinuxPlatform is; the Shell takes them from
// kinds().
//
// Threading: as each kind's interface.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/platform/null/applications.h"
#include "desktop/platform/null/audio.h"
#include "desktop/platform/null/color_picker_panel.h"
#include "desktop/platform/null/image_analysis.h"
#include "desktop/platform/null/palette_panel.h"
#include "desktop/platform/null/pasteboard.h"
#include "desktop/platform/null/preview_cards.h"
#include "desktop/platform/null/programs.h"
#include "desktop/platform/null/recording_guidance.h"
#include "desktop/platform/null/region_picker.h"
#include "desktop/platform/null/screen_reading.h"
#include "desktop/platform/null/screenshots.h"
#include "desktop/platform/null/scroll_shade.h"
#include "desktop/platform/null/scrolling.h"
#include "desktop/platform/null/session.h"
#include "desktop/platform/null/shortcuts.h"
#include "desktop/platform/null/tray.h"
#include "desktop/platform/null/voice_overlay.h"
#include "desktop/platform/null/windows.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform {

namespace headless_desktop {

// The null windows, but the activity panel is a window of its own.
class Windows final : public null::Windows {
 public:
  Result<> toggle_activity(const desktop::window_shell::AppHandle& app) override;
};

// The null image analysis, but text recognition is the real one.
class ImageAnalysis final : public null::ImageAnalysis {
 public:
  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
};

}  // namespace headless_desktop

class NullPlatform final : public Platform {
 public:
  NullPlatform();

  // No display and no native cards; the palette offered, the colour picker kept.
  Capabilities capabilities() override;
  // Every kind, for the Shell.
  Kinds kinds() const;

  std::shared_ptr<null::Tray> tray = std::make_shared<null::Tray>();
  std::shared_ptr<null::Session> session = std::make_shared<null::Session>();
  std::shared_ptr<null::Programs> programs = std::make_shared<null::Programs>();
  std::shared_ptr<headless_desktop::Windows> windows = std::make_shared<headless_desktop::Windows>();
  std::shared_ptr<null::Applications> applications = std::make_shared<null::Applications>();
  std::shared_ptr<null::Pasteboard> pasteboard = std::make_shared<null::Pasteboard>();
  std::shared_ptr<PasteboardWatch> pasteboard_watch;  // none: the clipboard is sampled
  std::shared_ptr<null::Shortcuts> shortcuts = std::make_shared<null::Shortcuts>();
  std::shared_ptr<null::Audio> audio = std::make_shared<null::Audio>();
  std::shared_ptr<null::ScreenReading> screen_reading = std::make_shared<null::ScreenReading>();
  std::shared_ptr<headless_desktop::ImageAnalysis> image_analysis = std::make_shared<headless_desktop::ImageAnalysis>();
  std::shared_ptr<null::Screenshots> screenshots = std::make_shared<null::Screenshots>();
  std::shared_ptr<null::Scrolling> scrolling = std::make_shared<null::Scrolling>();
  std::shared_ptr<null::RegionPicker> region_picker = std::make_shared<null::RegionPicker>();
  std::shared_ptr<null::PreviewCards> preview_cards = std::make_shared<null::PreviewCards>();
  std::shared_ptr<null::VoiceOverlay> voice_overlay = std::make_shared<null::VoiceOverlay>();
  std::shared_ptr<null::ColorPickerPanel> color_picker_panel = std::make_shared<null::ColorPickerPanel>();
  std::shared_ptr<null::PalettePanel> palette_panel = std::make_shared<null::PalettePanel>();
  std::shared_ptr<null::RecordingGuidance> recording_guidance = std::make_shared<null::RecordingGuidance>();
  std::shared_ptr<null::ScrollShade> scroll_shade = std::make_shared<null::ScrollShade>();
  // The desktop's own opener: it needs no display.
  std::shared_ptr<Opener> opener;
};

}  // namespace quorbit::platform
