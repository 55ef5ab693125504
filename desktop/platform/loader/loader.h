// Which platform this process runs on, decided in one place: X11 when a display opens,
// the platform without a display otherwise.
//
// Threading: main thread, at start-up; set_headless_factory only before that.
#pragma once

#include <memory>
#include <string>

#include "desktop/platform/platform.h"

namespace quorbit::platform {

enum class Backend { x11, headless };

struct Choice {
  Backend backend = Backend::headless;
  std::string sentence;  // why there is no display, when one was wanted
};

// QUORBIT_HEADLESS=1: headless, no sentence (the browser tests on a machine with a
// display). A display GTK has already opened, or one Xlib opens now: x11. Otherwise
// headless, with no_display_sentence().
Choice choose_backend();
// "Could not open the display {DISPLAY}; Quorbit serves its pages instead.", or "No display
// is set; …" when DISPLAY is empty.
std::string no_display_sentence();

// The platform a headless choice makes, with its kinds: NullPlatform, or what the factory
// set here makes (the test programs' recording platform).
using HeadlessFactory = Shell (*)();
void set_headless_factory(HeadlessFactory factory);
Shell make_headless();

}  // namespace quorbit::platform
