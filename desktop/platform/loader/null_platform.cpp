// The platform without a display. See null_platform.h.
#include "desktop/platform/loader/null_platform.h"

#include "desktop/platform/linux/opener/opener_backend.h"
#include "desktop/platform/loader/headless_desktop.h"

namespace quorbit::platform {

namespace headless_desktop {

// Routes the activity panel and text recognition to the free functions of headless_desktop and
// assembles the platform from its member objects. Capabilities are asked of those members, and
// kinds passes them on for the Shell.
Result<> Windows::toggle_activity(const desktop::window_shell::AppHandle& app) {
  // The qualification matters: a plain toggle_activity(app) would find this method again and
  // recurse without end.
  return headless_desktop::toggle_activity(app);
}

Result<> ImageAnalysis::prepare_text_recognition() { return headless_desktop::prepare_text_recognition(); }

Result<std::string> ImageAnalysis::recognize_text(std::string_view png) {
  return headless_desktop::recognize_text(png);
}

}  // namespace headless_desktop

NullPlatform::NullPlatform() : opener(std::make_shared<linux_platform::OpenerBackend>()) {}

Capabilities NullPlatform::capabilities() {
  Capabilities offered;
  // Read from the kind itself, so the flag cannot drift from what the object answers.
  offered.native_cards = preview_cards->draws_cards();
  offered.clipboard_palette = palette_panel->supports_clipboard_palette();
  offered.kept_color_picker = color_picker_panel->reuses_color_picker();
  return offered;
}

Kinds NullPlatform::kinds() const { return member_kinds(*this); }

}  // namespace quorbit::platform
