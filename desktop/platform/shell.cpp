// The Shell's kinds, the null one for each kind not given. See shell.h.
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

// The given kind, else the null one: a platform answers for every kind.
template <class Null, class Kind>
void or_null(std::shared_ptr<Kind>& slot) {
  // A kind that was given keeps its object; only an empty slot gets a fresh null implementation,
  // so a feature can call through the slot without testing the pointer.
  if (!slot) slot = std::make_shared<Null>();
}

}  // namespace

// No slot is filled here, not even with a null implementation, so calling through a kind of an
// empty Shell dereferences a null pointer.
Shell::Shell() = default;

// The given kinds land in the base first and the body then fills the gaps. Since object is moved
// from here, the body has to test the member platform instead.
Shell::Shell(std::shared_ptr<Platform> object, Kinds given) : Kinds(std::move(given)), platform(std::move(object)) {
  // Without a platform the given kinds are dropped too, leaving the same state as the default
  // constructor. The return also keeps the capabilities call below from reaching a null pointer.
  if (!platform) {
    static_cast<Kinds&>(*this) = {};
    return;
  }
  // There is no line for pasteboard_watch, because its null pointer has a meaning of its own. A
  // new member of Kinds that must never be null needs its line in this list.
  or_null<null::Tray>(tray);
  or_null<null::Session>(session);
  or_null<null::Programs>(programs);
  or_null<null::Windows>(windows);
  or_null<null::Applications>(applications);
  or_null<null::Pasteboard>(pasteboard);
  or_null<null::Shortcuts>(shortcuts);
  or_null<null::Audio>(audio);
  or_null<null::ScreenReading>(screen_reading);
  or_null<null::ImageAnalysis>(image_analysis);
  or_null<null::Screenshots>(screenshots);
  or_null<null::Scrolling>(scrolling);
  or_null<null::RegionPicker>(region_picker);
  or_null<null::PreviewCards>(preview_cards);
  or_null<null::VoiceOverlay>(voice_overlay);
  or_null<null::ColorPickerPanel>(color_picker_panel);
  or_null<null::PalettePanel>(palette_panel);
  or_null<null::RecordingGuidance>(recording_guidance);
  or_null<null::ScrollShade>(scroll_shade);
  or_null<null::Opener>(opener);
  capabilities = platform->capabilities();
}

}  // namespace quorbit::platform
