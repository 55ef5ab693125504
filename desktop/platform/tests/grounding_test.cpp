// Grounding's view of the platform: image analysis and text measuring pass through.
#include <gtest/gtest.h>

#include "desktop/platform/grounding.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::platform {
namespace {

TEST(PlatformGrounding, PassesAnalysisAndMeasuringThrough) {
  HeadlessPlatform platform;
  PlatformGrounding grounding(platform);
  core::grounding::GroundingCandidate save;
  save.id = "T1";
  // The bracketed text looks like a confidence note. Comparing the whole candidate below shows
  // that the label arrives with it intact.
  save.label = "Save [confidence 98%]";
  platform.script("analyze_image",
                  Result<core::grounding::VisionObservations>(core::grounding::VisionObservations{{save}, {}}));
  // The scripted pair is width, then height, and has to come back as Size{120, 30}.
  platform.script("measure_text", std::pair<double, double>{120, 30});
  // Four signature bytes are not a decodable image, but the answer is scripted, so no decoding is
  // needed.
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
  const auto seen = grounding.analyze_image(png);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, std::vector<core::grounding::GroundingCandidate>{save});
  EXPECT_EQ(grounding.measure_text("Save", 24), (core::geometry::Size{120, 30}));

  platform.script("analyze_image", Result<core::grounding::VisionObservations>(
                                       std::unexpected(PlatformError::analysis("The image is not a valid PNG."))));
  // A platform error reaches grounding as plain text: a fixed prefix, then the platform's own
  // message.
  EXPECT_EQ(grounding.analyze_image(png).error(), "local image analysis failed: The image is not a valid PNG.");
}

}  // namespace
}  // namespace quorbit::platform
