// The choice of platform. See loader.h.
#include "desktop/platform/loader/loader.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string_view>

#include "desktop/platform/loader/null_platform.h"

namespace quorbit::platform {

namespace {

HeadlessFactory headless_factory = nullptr;

// Whether an X display can be opened now (DISPLAY names one that answers).
bool display_available() {
  // Once GTK has opened the display there is nothing to ask.
  if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) return true;
  Display* probe = XOpenDisplay(nullptr);
  if (!probe) return false;
  XCloseDisplay(probe);
  return true;
}

}  // namespace

std::string no_display_sentence() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display)
    return std::string("Could not open the display ") + display + "; Quorbit serves its pages instead.";
  return "No display is set; Quorbit serves its pages instead.";
}

Choice choose_backend() {
  const char* forced = std::getenv("QUORBIT_HEADLESS");
  if (forced && std::string_view(forced) == "1") return {Backend::headless, {}};
  if (display_available()) return {Backend::x11, {}};
  return {Backend::headless, no_display_sentence()};
}

void set_headless_factory(HeadlessFactory factory) { headless_factory = factory; }

Shell make_headless() {
  if (headless_factory) return headless_factory();
  return Shell{std::make_shared<NullPlatform>()};
}

}  // namespace quorbit::platform
