// Looking at images: text recognition, classification, analysis, text measurement and
// salient objects.
//
// Threading: thread-safe, no window work. Recognition and analysis are CPU-bound and block
// the caller for as long as they take: run them on the blocking pool.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class ImageAnalysis {
 public:
  virtual ~ImageAnalysis() = default;

  /*  89 */ virtual Result<> prepare_text_recognition() = 0;
  /* 102 */ virtual Result<std::string> recognize_text(std::string_view png) = 0;
  /* 103 */ virtual Result<ImageObservations> classify_image(std::string_view png) = 0;
  /* 126 */ virtual Result<core::grounding::VisionObservations> analyze_image(std::string_view png) = 0;
  /* 127 */ virtual std::pair<double, double> measure_text(std::string_view text, double font_size) = 0;
  /* 128 */ virtual Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(
      std::string_view png, const core::geometry::Rect& image) = 0;
};

}  // namespace quorbit::platform
