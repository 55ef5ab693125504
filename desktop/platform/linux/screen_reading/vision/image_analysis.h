// Local image analysis of PNG captures: recognised text (Tesseract), rectangles and
// salient regions (OpenCV). Every PNG is checked (header, at most 200,000,000 pixels)
// before it is decoded, since imports and pages hand us files from outside; failures
// are the analysis error with one sentence.
//
// Thread-safe; blocking (recognition takes up to a second or two): call from blocking
// work, never from the main loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/screen_reading/vision/text_recognition.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::vision {

class ImageAnalysis {
 public:
  // recognizer must outlive the analysis.
  explicit ImageAnalysis(TextRecognizer& recognizer) : recognizer_(recognizer) {}

  // The recognised text, rows joined by "\n"; "" for an image without text.
  Result<std::string> recognize_text(std::string_view png);
  // T1… recognised lines and D1… rectangles.
  Result<core::grounding::VisionObservations> analyze_image(std::string_view png);
  // O1… salient regions of region (image pixels), in pixels of the whole image; none
  // for an empty region.
  Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(std::string_view png,
                                                                           const core::geometry::Rect& region);
  // The warm-up: starts the engines and reads a sample card once (at launch); later
  // calls repeat the first outcome and keep the engines warm (TextRecognizer::keep_warm):
  // a text capture calls it as it begins, so that its engines are ready by the time its
  // region is chosen, and stay for the next one.
  Result<> prepare_text_recognition();

 private:
  TextRecognizer& recognizer_;
};

// Image classification is not offered: no classifier or animal model ships with the
// system, and a people detector alone would tag every screenshot with people.
Result<ImageObservations> classify_image(std::string_view png);

}  // namespace quorbit::platform::vision
