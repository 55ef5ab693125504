// The Shell's kinds, all taken from its one platform object. See shell.h.
#include "desktop/platform/shell.h"

#include <utility>

#include "desktop/platform/null/applications.h"
#include "desktop/platform/null/audio.h"
#include "desktop/platform/null/color_picker_panel.h"
#include "desktop/platform/null/image_analysis.h"
#include "desktop/platform/null/opener.h"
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

namespace {

// The object's own implementation of the kind (sharing its ownership), else the null
// one: a platform answers for every kind.
template <class Kind, class Null>
std::shared_ptr<Kind> kind(const std::shared_ptr<Platform>& platform) {
  if (!platform) return nullptr;
  if (auto own = std::dynamic_pointer_cast<Kind>(platform)) return own;
  return std::make_shared<Null>();
}

}  // namespace

Shell::Shell() = default;

Shell::Shell(std::shared_ptr<Platform> object)
    : platform(std::move(object)),
      tray(kind<Tray, null::Tray>(platform)),
      session(kind<Session, null::Session>(platform)),
      programs(kind<Programs, null::Programs>(platform)),
      windows(kind<Windows, null::Windows>(platform)),
      applications(kind<Applications, null::Applications>(platform)),
      pasteboard(kind<Pasteboard, null::Pasteboard>(platform)),
      shortcuts(kind<Shortcuts, null::Shortcuts>(platform)),
      audio(kind<Audio, null::Audio>(platform)),
      screen_reading(kind<ScreenReading, null::ScreenReading>(platform)),
      image_analysis(kind<ImageAnalysis, null::ImageAnalysis>(platform)),
      screenshots(kind<Screenshots, null::Screenshots>(platform)),
      scrolling(kind<Scrolling, null::Scrolling>(platform)),
      region_picker(kind<RegionPicker, null::RegionPicker>(platform)),
      preview_cards(kind<PreviewCards, null::PreviewCards>(platform)),
      voice_overlay(kind<VoiceOverlay, null::VoiceOverlay>(platform)),
      color_picker_panel(kind<ColorPickerPanel, null::ColorPickerPanel>(platform)),
      palette_panel(kind<PalettePanel, null::PalettePanel>(platform)),
      recording_guidance(kind<RecordingGuidance, null::RecordingGuidance>(platform)),
      scroll_shade(kind<ScrollShade, null::ScrollShade>(platform)),
      opener(kind<Opener, null::Opener>(platform)) {
  if (platform) capabilities = platform->capabilities();
}

}  // namespace quorbit::platform
