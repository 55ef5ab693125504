// What grounding needs of the platform: image analysis (recognised text and detected
// rectangles) and text measuring in the editor's label font. The platform layer
// implements it; tests use a scripted one.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/geometry.h"
#include "core/grounding/candidate.h"

namespace quorbit::core::grounding {

// The image analysis of one capture: recognised text T1…Tn and detected rectangles D1…Dn.
struct VisionObservations {
  std::vector<GroundingCandidate> text;
  std::vector<GroundingCandidate> rectangles;
  friend bool operator==(const VisionObservations&, const VisionObservations&) = default;
};

// Implementations must be safe to call from the planning worker threads.
class GroundingPlatform {
 public:
  virtual ~GroundingPlatform() = default;
  // Analyses PNG bytes; the error is the user's sentence.
  virtual std::expected<VisionObservations, std::string> analyze_image(std::span<const std::uint8_t> png) = 0;
  // The drawn size of text at font_size pixels in the label font.
  virtual geometry::Size measure_text(std::string_view text, double font_size) const = 0;
};

}  // namespace quorbit::core::grounding
