// The null image analysis. See image_analysis.h.
#include "desktop/platform/null/image_analysis.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Answers image requests without reading the image: preparing succeeds, and each analysis that
// must return a result fails as unsupported. The platform without a display overrides the two text
// recognition methods and inherits the others from here.
Result<> ImageAnalysis::prepare_text_recognition() { return nothing<Result<>>("prepare_text_recognition"); }

Result<std::string> ImageAnalysis::recognize_text(std::string_view png) {
  (void)png;
  return nothing<Result<std::string>>("recognize_text");
}

Result<ImageObservations> ImageAnalysis::classify_image(std::string_view png) {
  (void)png;
  // Empty or malformed image data gives this same error, as the bytes are never decoded.
  return nothing<Result<ImageObservations>>("classify_image");
}

Result<core::grounding::VisionObservations> ImageAnalysis::analyze_image(std::string_view png) {
  (void)png;
  return nothing<Result<core::grounding::VisionObservations>>("analyze_image");
}

std::pair<double, double> ImageAnalysis::measure_text(std::string_view text, double font_size) {
  (void)text;
  (void)font_size;
  // A pair has no error to carry, so every text measures 0 by 0; avoid dividing by it.
  return nothing<std::pair<double, double>>("measure_text");
}

Result<std::vector<core::grounding::GroundingCandidate>> ImageAnalysis::salient_objects(
    std::string_view png, const core::geometry::Rect& image) {
  (void)png;
  (void)image;
  return nothing<Result<std::vector<core::grounding::GroundingCandidate>>>("salient_objects");
}

}  // namespace quorbit::platform::null
