// The platform's image analysis and text measuring offered to grounding as its
// GroundingPlatform, so the planning service's analyzer runs on whichever platform the
// program uses (Linux or headless).
//
// Thread-safe as far as the platform's operations are (they are).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/grounding/platform.h"
#include "desktop/platform/image_analysis.h"

namespace quorbit::platform {

class PlatformGrounding final : public core::grounding::GroundingPlatform {
 public:
  explicit PlatformGrounding(ImageAnalysis& platform) : platform_(&platform) {}
  // The error is the analysis error's sentence ("local image analysis failed: …").
  std::expected<core::grounding::VisionObservations, std::string> analyze_image(
      std::span<const std::uint8_t> png) override;
  core::geometry::Size measure_text(std::string_view text, double font_size) const override;

 private:
  ImageAnalysis* platform_;  // outlives this object
};

}  // namespace quorbit::platform
