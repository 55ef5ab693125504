// The platform of a program run without a display: the null kind of each (platform/null/),
// except that text recognition is the real one and the activity panel a window of its
// own (headless_desktop.h), and files and addresses go to the desktop's opener. It records
// nothing.
//
// Threading: as each kind's interface.
#pragma once

#include <filesystem>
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

class NullPlatform final : public Platform,
                           public null::Tray,
                           public null::Session,
                           public null::Programs,
                           public null::Windows,
                           public null::Applications,
                           public null::Pasteboard,
                           public null::Shortcuts,
                           public null::Audio,
                           public null::ScreenReading,
                           public null::ImageAnalysis,
                           public null::Screenshots,
                           public null::Scrolling,
                           public null::RegionPicker,
                           public null::PreviewCards,
                           public null::VoiceOverlay,
                           public null::ColorPickerPanel,
                           public null::PalettePanel,
                           public null::RecordingGuidance,
                           public null::ScrollShade,
                           public Opener {
 public:
  // No display and no native cards; the palette offered, the colour picker kept.
  Capabilities capabilities() override;

  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<> toggle_activity(const AppHandle& app) override;
  // The desktop's own opener: it needs no display.
  Result<> open_uri(std::string_view uri) override;
  Result<> reveal(const std::filesystem::path& path) override;
};

}  // namespace quorbit::platform
