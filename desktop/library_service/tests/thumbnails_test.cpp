// Thumbnail and gallery geometry, the encoding chosen by opacity, and the cache.
#include <gtest/gtest.h>

#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_service/thumbnails.h"

namespace quorbit::desktop::library_service {
namespace {

using testing::ServiceTest;

// Checks the pictures on two levels: cover and gallery on black images in memory, for their sizes,
// then thumbnail_bytes and gallery_bytes on files in the fixture's data folder, for the encoding
// and the cache. blank() calls vips::ready() before it makes a picture, and save_png builds on it
// to write sources with a chosen alpha.
vips::Image blank(int width, int height, int bands = 3) {
  EXPECT_TRUE(vips::ready());
  VipsImage* out = nullptr;
  EXPECT_EQ(vips_black(&out, width, height, "bands", bands, nullptr), 0);
  return vips::Image(out);
}

TEST(Pictures, CoverAndGalleryGeometry) {
  struct Case {
    int w, h;
    bool gallery;
    int out_w, out_h;
  };
  // The cover box has the aspect 624 / 480 = 1.3, so a height of 1800 keeps 2340 columns and a
  // height of 300 keeps 390. A 1000 wide tall picture keeps about 1000 / 1.3 = 769 rows.
  const Case cases[] = {
      {2880, 1800, false, 624, 480},                                 // centred 2340 × 1800 crop, scaled down
      {400, 300, false, 390, 300},                                   // the crop, never enlarged
      {300, 200, false, 260, 200},   {1000, 4000, false, 624, 480},  // top part of a tall picture
      {1000, 4000, true, 960, 1920},                                 // top 1000 × 2000 band, scaled to 960 wide
      {1000, 5000, true, 960, 1920}, {400, 300, true, 400, 300},     // whole, never enlarged
  };
  for (const auto& c : cases) {
    auto image = blank(c.w, c.h);
    auto made = c.gallery ? gallery(image.get(), 960, 2.0) : cover(image.get(), 624, 480);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)->Xsize, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ((*made)->Ysize, c.out_h) << c.w << "x" << c.h;
  }
}

struct Cache : ServiceTest {
  // With 4 bands the picture is three black bands plus a constant alpha band; for other counts
  // alpha is ignored.
  fs::path save_png(const std::string& name, int bands, double alpha) {
    auto image = blank(50, 40, bands == 4 ? 3 : bands);
    VipsImage* out = image.release();
    if (bands == 4) {
      VipsImage* joined = nullptr;
      EXPECT_EQ(vips_bandjoin_const1(out, &joined, alpha, nullptr), 0);
      // The joined image holds its own reference to its input, so this drops only the one taken
      // over by release().
      g_object_unref(out);
      out = joined;
    }
    vips::Image picture(out);
    auto path = data / name;
    EXPECT_EQ(vips_pngsave(picture.get(), path.c_str(), nullptr), 0);
    return path;
  }
};

TEST_F(Cache, OpaquePicturesBecomeJpegOthersPngAndTheCacheAnswersAfterwards) {
  struct Case {
    int bands;
    double alpha;
    std::string type, extension;
  };
  // The middle case has an alpha band that is full everywhere, so it must still count as opaque.
  const Case cases[] = {{3, 0, "image/jpeg", "jpg"}, {4, 255, "image/jpeg", "jpg"}, {4, 128, "image/png", "png"}};
  int n = 0;
  for (const auto& c : cases) {
    auto source = save_png("source" + std::to_string(n) + ".png", c.bands, c.alpha);
    // The number is raised only after both names are built. Each case has its own key, so no case
    // is answered from an earlier one's cache.
    auto cache = data / "cache" / ("key" + std::to_string(n++));
    auto made = thumbnail_bytes(source, cache);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->media_type, c.type);
    EXPECT_TRUE(fs::exists(cache.string() + "." + c.extension));
    fs::remove(source);  // the second answer cannot come from the source
    auto cached = thumbnail_bytes(source, cache);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bytes, made->bytes);
  }
}

TEST_F(Cache, UnwritableCacheStillGivesThePictureAndUnreadableSourceItsSentence) {
  auto source = save_png("source.png", 3, 0);
  write(data / "blocked", "a file where the cache folder should be");
  // "blocked" is a regular file, so no folder can be made below it, whatever rights the test runs
  // with.
  auto made = gallery_bytes(source, data / "blocked" / "ab" / "key");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->media_type, "image/jpeg");
  write(data / "broken.png", "not a picture");
  auto broken = thumbnail_bytes(data / "broken.png", data / "cache" / "broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Could not read this image: ")) << broken.error();
}

}  // namespace
}  // namespace quorbit::desktop::library_service
