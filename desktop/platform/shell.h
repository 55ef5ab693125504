// The managed state through which every feature reaches the platform: one pointer per
// kind of operation, and what the platform offers. Made once at start-up, before any
// window, command or background thread; never replaced. A feature includes the header of
// each kind it calls (platform/<kind>.h).
//
// Who makes it: the composition root (desktop/app/) gives each kind its backend; a
// platform object that derives from the kinds it implements (the null platform, the
// tests' scripted platforms) is given whole, and its kinds are found from its class.
#pragma once

#include <concepts>
#include <memory>
#include <type_traits>

#include "desktop/platform/applications.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/capabilities.h"
#include "desktop/platform/color_picker_panel.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/palette_panel.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/pasteboard_watch.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/recording_guidance.h"
#include "desktop/platform/region_picker.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/scroll_shade.h"
#include "desktop/platform/scrolling.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shortcuts.h"
#include "desktop/platform/tray.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/platform/windows.h"

namespace quorbit::platform {

class Platform;

// One implementation per kind; null for a kind not given (the Shell puts the null one of
// platform/null/ there), and for the watch a platform that cannot wait does not offer.
struct Kinds {
  std::shared_ptr<Tray> tray;
  std::shared_ptr<Session> session;
  std::shared_ptr<Programs> programs;
  std::shared_ptr<Windows> windows;
  std::shared_ptr<Applications> applications;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<PasteboardWatch> pasteboard_watch;  // null: the clipboard is sampled
  std::shared_ptr<Shortcuts> shortcuts;
  std::shared_ptr<Audio> audio;
  std::shared_ptr<ScreenReading> screen_reading;
  std::shared_ptr<ImageAnalysis> image_analysis;
  std::shared_ptr<Screenshots> screenshots;
  std::shared_ptr<Scrolling> scrolling;
  std::shared_ptr<RegionPicker> region_picker;
  std::shared_ptr<PreviewCards> preview_cards;
  std::shared_ptr<VoiceOverlay> voice_overlay;
  std::shared_ptr<ColorPickerPanel> color_picker_panel;
  std::shared_ptr<PalettePanel> palette_panel;
  std::shared_ptr<RecordingGuidance> recording_guidance;
  std::shared_ptr<ScrollShade> scroll_shade;
  std::shared_ptr<Opener> opener;
};

// The kinds an object's class derives from, each sharing the object's ownership. Found
// from the static class, never by asking the object at run time.
template <class Object>
Kinds derived_kinds(const std::shared_ptr<Object>& object) {
  Kinds kinds;
  auto own = [&]<class Kind>(std::shared_ptr<Kind>& slot) {
    if constexpr (std::is_base_of_v<Kind, Object>) slot = object;
  };
  own(kinds.tray);
  own(kinds.session);
  own(kinds.programs);
  own(kinds.windows);
  own(kinds.applications);
  own(kinds.pasteboard);
  own(kinds.pasteboard_watch);
  own(kinds.shortcuts);
  own(kinds.audio);
  own(kinds.screen_reading);
  own(kinds.image_analysis);
  own(kinds.screenshots);
  own(kinds.scrolling);
  own(kinds.region_picker);
  own(kinds.preview_cards);
  own(kinds.voice_overlay);
  own(kinds.color_picker_panel);
  own(kinds.palette_panel);
  own(kinds.recording_guidance);
  own(kinds.scroll_shade);
  own(kinds.opener);
  return kinds;
}

// The kinds a platform composed of one object per kind holds as members named as Kinds'
// own (tray, session, …), each sharing the member's ownership.
template <class Object>
Kinds member_kinds(const Object& object) {
  return Kinds{.tray = object.tray,
               .session = object.session,
               .programs = object.programs,
               .windows = object.windows,
               .applications = object.applications,
               .pasteboard = object.pasteboard,
               .pasteboard_watch = object.pasteboard_watch,
               .shortcuts = object.shortcuts,
               .audio = object.audio,
               .screen_reading = object.screen_reading,
               .image_analysis = object.image_analysis,
               .screenshots = object.screenshots,
               .scrolling = object.scrolling,
               .region_picker = object.region_picker,
               .preview_cards = object.preview_cards,
               .voice_overlay = object.voice_overlay,
               .color_picker_panel = object.color_picker_panel,
               .palette_panel = object.palette_panel,
               .recording_guidance = object.recording_guidance,
               .scroll_shade = object.scroll_shade,
               .opener = object.opener};
}

struct Shell : Kinds {
  std::shared_ptr<Platform> platform;  // the owner of what the kinds share
  Capabilities capabilities;

  // Empty: no platform, every kind absent.
  Shell();
  // The given kinds, the null one of platform/null/ for any not given, and the
  // platform's capabilities asked once.
  Shell(std::shared_ptr<Platform> platform, Kinds kinds);
  // A platform object given whole: the kinds it composes (its kinds()), else those its
  // class derives from. Given as its own class, so a bare Platform pointer (whose kinds
  // would all be lost) does not compile. Not explicit, so Shell{object} takes any.
  template <class Object>
  requires(std::derived_from<Object, Platform> && !std::same_as<Object, Platform>) Shell(std::shared_ptr<Object> object)
      : Shell(object, kinds_of(object)) {}

 private:
  template <class Object>
  static Kinds kinds_of(const std::shared_ptr<Object>& object) {
    if constexpr (requires { object->kinds(); })
      return object->kinds();
    else
      return derived_kinds(object);
  }
};

}  // namespace quorbit::platform
