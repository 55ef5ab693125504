// Grounding's view of the platform; see grounding.h.
#include "desktop/platform/grounding.h"

namespace quorbit::platform {

std::expected<core::grounding::VisionObservations, std::string> PlatformGrounding::analyze_image(
    std::span<const std::uint8_t> png) {
  auto seen = platform_->analyze_image(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  // A platform without image analysis (the headless one) sees nothing, as for capture
  // labels; a failed analysis keeps its sentence.
  if (!seen && seen.error().kind() == PlatformError::Kind::unsupported) return core::grounding::VisionObservations{};
  if (!seen) return std::unexpected(seen.error().display());
  return std::move(*seen);
}

core::geometry::Size PlatformGrounding::measure_text(std::string_view text, double font_size) const {
  const auto [width, height] = platform_->measure_text(text, font_size);
  return {width, height};
}

}  // namespace quorbit::platform
