// The managed state through which every feature reaches the platform: one pointer per
// kind of operation, all into the one platform object, and what that platform offers.
// Made once at start-up, before any window, command or background thread; never
// replaced. A feature includes the header of each kind it calls (platform/<kind>.h).
#pragma once

#include <memory>

#include "desktop/platform/capabilities.h"

namespace quorbit::platform {

class Platform;
class Tray;
class Session;
class Programs;
class Windows;
class Applications;
class Pasteboard;
class Shortcuts;
class Audio;
class ScreenReading;
class ImageAnalysis;
class Screenshots;
class Scrolling;
class RegionPicker;
class PreviewCards;
class VoiceOverlay;
class ColorPickerPanel;
class PalettePanel;
class RecordingGuidance;
class ScrollShade;
class Opener;

struct Shell {
  std::shared_ptr<Platform> platform;  // the owner of everything below
  Capabilities capabilities;
  std::shared_ptr<Tray> tray;
  std::shared_ptr<Session> session;
  std::shared_ptr<Programs> programs;
  std::shared_ptr<Windows> windows;
  std::shared_ptr<Applications> applications;
  std::shared_ptr<Pasteboard> pasteboard;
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

  // Empty: no platform, every kind absent.
  Shell();
  // Every kind the one object implements (the null one of platform/null/ for any it does
  // not), and its capabilities asked once. Not explicit, so Shell{platform} takes any
  // platform object.
  Shell(std::shared_ptr<Platform> platform);
};

}  // namespace quorbit::platform
