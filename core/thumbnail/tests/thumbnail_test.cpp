// The card, thumbnail and gallery rules: their crops and sizes on the cases that mark
// each boundary, and the box reduction's averages.
#include <gtest/gtest.h>

#include "core/thumbnail/thumbnail.h"

namespace quorbit::core::thumbnail {
namespace {

TEST(Thumbnail, CropsAndSizes) {
  struct Case {
    std::uint32_t w, h, tw, th;
    Box crop;
    Size size;
  };
  for (const auto& c : std::vector<Case>{
           {1200, 4000, 624, 416, {0, 0, 1200, 800}, {624, 416}},      // portrait keeps its top
           {4000, 1200, 624, 416, {1100, 0, 1800, 1200}, {624, 416}},  // landscape centred
           {300, 200, 624, 416, {0, 0, 300, 200}, {300, 200}},         // never enlarged
           {300, 200, 624, 480, {20, 0, 260, 200}, {260, 200}},        // the library's thumbnail
       }) {
    auto crop = aspect_crop(c.w, c.h, c.tw, c.th);
    EXPECT_EQ(crop, c.crop) << c.w << "x" << c.h;
    EXPECT_EQ(fit_within({crop.width, crop.height}, c.tw, c.th), c.size) << c.w << "x" << c.h;
  }
  auto band = gallery_band(1000, 5000, 2.0);
  EXPECT_EQ(band, (Box{0, 0, 1000, 2000}));
  EXPECT_EQ(gallery_size(band, 960), (Size{960, 1920}));
  EXPECT_EQ(gallery_size(gallery_band(500, 300, 2.0), 960), (Size{500, 300}));
}

TEST(Thumbnail, TheBoxReductionAveragesEverySourcePixelOnce) {
  // 4 × 2 pixels to a 2 × 1 target: each output is the mean of a 2 × 2 block.
  std::vector<std::uint8_t> pixels = {
      0,  0,  0,  255, 100, 100, 100, 255, 10, 20, 30, 255, 30, 40, 50, 255,
      50, 50, 50, 255, 250, 250, 250, 255, 10, 20, 30, 255, 30, 40, 50, 255,
  };
  auto out = preview_cover({pixels.data(), 4, 2, 16}, 2, 1);
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.end()),
            (std::vector<std::uint8_t>{100, 100, 100, 255, 20, 30, 40, 255}));

  // A crop that fits is copied as it is, from its place in the image.
  auto same = preview_cover({pixels.data(), 4, 2, 16}, 624, 416);
  EXPECT_EQ(same.width, 3u);  // 624:416 of a 4 × 2 image: 3 × 2 from left 0
  EXPECT_EQ(same.pixels[0], 0);
}

}  // namespace
}  // namespace quorbit::core::thumbnail
