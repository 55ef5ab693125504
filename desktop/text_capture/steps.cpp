// Text capture's blocking step. See steps.h.
#include "desktop/text_capture/steps.h"

namespace quorbit::desktop::text_capture::steps {

dispatch::StepResult<std::string> recognise_text(std::string_view png, platform::ImageAnalysis& image_analysis) {
  auto text = image_analysis.recognize_text(png);
  if (!text) return std::unexpected(text.error().display());
  return std::move(*text);
}

}  // namespace quorbit::desktop::text_capture::steps
