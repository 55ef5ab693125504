// Text recognition and the activity panel without a display. See headless_desktop.h.
#include "desktop/platform/linux/headless_desktop.h"

#include <cstdio>

#include "desktop/platform/linux/vision/image_analysis.h"

namespace quorbit::platform {

namespace {

// One warm engine per worker of the shared recogniser, started on first use. Never
// destroyed, like the recogniser: background readings may outlast static objects.
vision::ImageAnalysis& analysis() {
  static auto* images = new vision::ImageAnalysis(vision::TextRecognizer::shared());
  return *images;
}

}  // namespace

Result<> HeadlessDesktopPlatform::prepare_text_recognition() { return analysis().prepare_text_recognition(); }

Result<std::string> HeadlessDesktopPlatform::recognize_text(std::string_view png) {
  return analysis().recognize_text(png);
}

// Made on first use; a panel shown in a browser's tab is not hidden from here, so later
// calls leave it as it is. Its address is printed as every new window's is.
Result<> HeadlessDesktopPlatform::toggle_activity(const AppHandle& app) {
  const std::string label = "activity";
  if (app.window(label)) return {};
  auto made = app.create_window({.label = label, .url = "index.html?surface=activity", .title = "Quorbit Activity"});
  if (!made) return std::unexpected(PlatformError(made.error()));
  std::printf("window %s %s\n", label.c_str(), app.page_address(label).c_str());
  std::fflush(stdout);
  return {};
}

}  // namespace quorbit::platform
