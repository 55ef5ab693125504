// The platform without a display. See null_platform.h.
#include "desktop/platform/loader/null_platform.h"

#include "desktop/platform/linux/opener/opener.h"
#include "desktop/platform/loader/headless_desktop.h"

namespace quorbit::platform {

Capabilities NullPlatform::capabilities() {
  Capabilities offered;
  offered.native_cards = draws_cards();
  offered.clipboard_palette = supports_clipboard_palette();
  offered.kept_color_picker = reuses_color_picker();
  return offered;
}

Result<> NullPlatform::prepare_text_recognition() { return headless_desktop::prepare_text_recognition(); }

Result<std::string> NullPlatform::recognize_text(std::string_view png) { return headless_desktop::recognize_text(png); }

Result<> NullPlatform::toggle_activity(const AppHandle& app) { return headless_desktop::toggle_activity(app); }

Result<> NullPlatform::open_uri(std::string_view uri) { return linux_platform::opener::open_uri(uri); }

Result<> NullPlatform::reveal(const std::filesystem::path& path) { return linux_platform::opener::reveal(path); }

}  // namespace quorbit::platform
