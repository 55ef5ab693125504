// Images on Linux: text recognition (Tesseract), classification, rectangles, saliency and
// text measuring (OpenCV, Pango), through the session's screen understanding.
//
// Threading: any thread.
#pragma once

#include <memory>

#include "desktop/platform/image_analysis.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;

class ImageAnalysisBackend final : public ImageAnalysis {
 public:
  explicit ImageAnalysisBackend(std::shared_ptr<LinuxSession> session);

  Result<> prepare_text_recognition() override;
  Result<std::string> recognize_text(std::string_view png) override;
  Result<ImageObservations> classify_image(std::string_view png) override;
  Result<core::grounding::VisionObservations> analyze_image(std::string_view png) override;
  std::pair<double, double> measure_text(std::string_view text, double font_size) override;
  Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(std::string_view png,
                                                                           const core::geometry::Rect& image) override;

 private:
  std::shared_ptr<LinuxSession> session_;
};

}  // namespace quorbit::platform::linux_platform
