// The windows interface's default bodies. See windows.h.
#include "desktop/platform/windows.h"

namespace quorbit::platform {

// The answer for a platform that does not override this: an unsupported error, with no window
// touched.
Result<> Windows::show_window_menu(std::string_view) {
  return std::unexpected(PlatformError::unsupported("Window menu"));
}

desktop::window_shell::WindowSpec Windows::window_builder(desktop::window_shell::WindowSpec builder) { return builder; }
// Goes through the virtual focus_window, so a platform that implements that one gets this and
// focus_onboarding with it.
Result<> Windows::focus_library(const desktop::window_shell::AppHandle& app) { return focus_window(app, "library"); }
Result<> Windows::focus_onboarding(const desktop::window_shell::AppHandle& app) {
  return focus_window(app, "onboarding");
}

}  // namespace quorbit::platform
