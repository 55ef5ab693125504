// The platform object: everything of the operating system the program uses, in one
// interface per kind (tray.h, session.h, windows.h, …). Together the kinds hold the
// platform's 157 operations, numbered in their fixed order (the "/* N */" of each
// declaration); twenty-one keep the body their interface gives them (in the kind's .cpp),
// every implementation provides the others. The Opener (opener.h) stands outside that
// order and is never recorded. A platform object owns what its kinds share and either
// composes one object per kind (the Linux platform, desktop/app/linux_platform.h, its
// kinds() giving them) or derives from the kinds it implements (the platform without a
// display, loader/null_platform.h). A loader makes it (loader/loader.h).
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

class Platform {
 public:
  virtual ~Platform() = default;
  // What this platform offers, read once when its Shell is made (not one of the 157:
  // never recorded).
  virtual Capabilities capabilities() = 0;
};

}  // namespace quorbit::platform
