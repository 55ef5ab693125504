// The test programs' headless platform. See headless_desktop.h.
#include "tests/support/platform/headless_desktop.h"

#include "desktop/platform/loader/headless_desktop.h"

namespace quorbit::platform {

// Goes around the HeadlessPlatform override, so an answer scripted under this operation's name is
// never looked up here, and a test sees the result of the headless_desktop function itself.
Result<> HeadlessDesktopPlatform::prepare_text_recognition() { return headless_desktop::prepare_text_recognition(); }

Result<std::string> HeadlessDesktopPlatform::recognize_text(std::string_view png) {
  return headless_desktop::recognize_text(png);
}

Result<> HeadlessDesktopPlatform::toggle_activity(const desktop::window_shell::AppHandle& app) {
  return headless_desktop::toggle_activity(app);
}

}  // namespace quorbit::platform
