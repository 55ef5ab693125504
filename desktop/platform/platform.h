// The platform object: everything of the operating system the program uses, in one
// interface per kind (tray.h, session.h, windows.h, …). Together the kinds hold the
// platform's 157 operations, numbered in their fixed order (operations.h); twenty-one keep
// the body their interface gives them (in the kind's .cpp), every implementation provides
// the others. The Opener (opener.h) stands outside that order and is never recorded.
// Implementations: HeadlessPlatform (headless/), which records calls and
// answers scripted values, and the Linux platform.
//
// The platform object is made once at start-up and shared by every thread through the
// managed state `Shell` (shell.h), which hands out each kind. Each kind header states the
// threading of its own operations.
#pragma once

#include <memory>

#include "desktop/platform/applications.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/capabilities.h"
#include "desktop/platform/color_picker_panel.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/operations.h"
#include "desktop/platform/palette_panel.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/recording_guidance.h"
#include "desktop/platform/region_picker.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/scroll_shade.h"
#include "desktop/platform/scrolling.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/shortcuts.h"
#include "desktop/platform/tray.h"
#include "desktop/platform/voice_overlay.h"
#include "desktop/platform/windows.h"

namespace quorbit::platform {

class Platform : public Tray,
                 public Session,
                 public Programs,
                 public Windows,
                 public Applications,
                 public Pasteboard,
                 public Shortcuts,
                 public Audio,
                 public ScreenReading,
                 public ImageAnalysis,
                 public Screenshots,
                 public Scrolling,
                 public RegionPicker,
                 public PreviewCards,
                 public VoiceOverlay,
                 public ColorPickerPanel,
                 public PalettePanel,
                 public RecordingGuidance,
                 public ScrollShade,
                 public Opener {
 public:
  ~Platform() override = default;
  // What this platform offers, read once when its Shell is made (not one of the 157:
  // never recorded). By default the answers of the operations it stands for, no display.
  virtual Capabilities capabilities();
};

// A new platform object for this process: the Linux platform (linux/) when an X display
// opens, the headless one otherwise or when QUORBIT_HEADLESS is "1". Apart from that
// display probe, no window, thread or system call is made until an operation is called.
std::unique_ptr<Platform> current();

// Whether the clipboard palette is supported, asked once per process.
bool clipboard_palette_supported(Platform& platform);

}  // namespace quorbit::platform
