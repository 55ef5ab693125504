// Text recognition without a display. See headless_desktop.h.
#include "desktop/platform/linux/headless_desktop.h"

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

}  // namespace quorbit::platform
