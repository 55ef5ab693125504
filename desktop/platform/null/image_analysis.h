// Image analysis on a platform without a display: none of its own.
//
// Threading: as the interface (image_analysis.h); thread-safe.
#pragma once

#include "desktop/platform/image_analysis.h"

namespace quorbit::platform::null {

class ImageAnalysis : public platform::ImageAnalysis {
 public:
  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<ImageObservations> classify_image(std::string_view png) override;
  Result<core::grounding::VisionObservations> analyze_image(std::string_view png) override;
  std::pair<double, double> measure_text(std::string_view text, double font_size) override;
  Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(std::string_view png,
                                                                           const core::geometry::Rect& image) override;
};

}  // namespace quorbit::platform::null
