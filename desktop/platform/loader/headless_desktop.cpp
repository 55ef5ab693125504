// Text recognition and the activity panel without a display. See headless_desktop.h.
#include "desktop/platform/loader/headless_desktop.h"

#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"

namespace quorbit::platform::headless_desktop {

namespace {

// One warm engine per worker of the shared recogniser, started on first use. Never
// destroyed, like the recogniser: background readings may outlast static objects.
vision::ImageAnalysis& analysis() {
  static auto* images = new vision::ImageAnalysis(vision::TextRecognizer::shared());
  return *images;
}

}  // namespace

Result<> prepare_text_recognition() { return analysis().prepare_text_recognition(); }

Result<std::string> recognize_text(std::string_view png) { return analysis().recognize_text(png); }

Result<> toggle_activity(const desktop::window_shell::AppHandle& app) {
  const std::string label = "activity";
  if (app.window(label)) return {};
  auto made = app.create_window({.label = label, .url = "index.html?surface=activity", .title = "Quorbit Activity"});
  if (!made) return std::unexpected(PlatformError(made.error()));
  return {};
}

}  // namespace quorbit::platform::headless_desktop
