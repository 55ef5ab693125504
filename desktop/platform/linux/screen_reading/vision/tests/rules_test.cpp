// The pure rules of image analysis: PNG header check, strips, strip merging, rows and
// candidate labels.
#include <gtest/gtest.h>

#include "desktop/platform/linux/screen_reading/vision/recognition_rules.h"

namespace quorbit::platform::vision {
namespace {

// Checks the recognition rules on hand-made values, with no image decoded and no engine started.
// The helper header() builds the first 29 bytes of a PNG for the size check, and line() builds
// recognised lines for the merging, row and label tests. The expected values pin down exact
// limits, such as the height at which an image is split and the overlap that separates two rows.
std::string header(std::uint32_t width, std::uint32_t height) {
  // The explicit length of 16 keeps the zero bytes, at which a plain literal would end.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Both numbers go in with the high byte first: 1920 becomes 00 00 07 80.
  for (auto v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  return png + std::string("\x08\x06\0\0\0", 5);
}

TEST(PngCheck, ReadsTheHeaderAndRefusesWhatIsNoPng) {
  ASSERT_TRUE(png_size(header(1920, 1080)));
  EXPECT_EQ(png_size(header(1920, 1080))->width, 1920U);
  EXPECT_EQ(png_size(header(1920, 1080))->height, 1080U);
  // 70000 needs more than 16 bits; a reader using only the low two bytes would get 4464.
  EXPECT_EQ(png_size(header(70000, 3))->width, 70000U);
  // The height ends at byte 24, so 23 bytes cut off its last byte. The JPEG has 26 bytes, so its
  // length alone can't be why it is refused.
  const std::string cases[] = {
      header(100, 100).substr(0, 23),                                                             // 23 bytes
      header(0, 100),                                                                             // width 0
      header(100, 0),                                                                             // height 0
      std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xdb\0\x43\0", 26),  // a JPEG
      "IHDR" + header(10, 10).substr(4),                                                          // damaged signature
      header(10, 10).replace(12, 4, "IDAT"),
  };
  for (const auto& png : cases) EXPECT_FALSE(png_size(png)) << png.size();
}

TEST(Strips, TallImagesAreReadInOverlappingStrips) {
  EXPECT_EQ(text_strips(1440), (std::vector<Strip>{{0, 1440}}));
  // One pixel more than 1440 gives two strips of (1441 + 400) / 2 = 920.5, the second starting 400
  // above the first one's end.
  EXPECT_EQ(text_strips(1441), (std::vector<Strip>{{0, 920.5}, {520.5, 920.5}}));
  // Three strips would each be (3000 + 2 * 400) / 3, about 1267 and over the 1200 limit; four are
  // (3000 + 3 * 400) / 4 = 1050 high, 650 apart.
  EXPECT_EQ(text_strips(3000), (std::vector<Strip>{{0, 1050}, {650, 1050}, {1300, 1050}, {1950, 1050}}));
  for (double h : {1441.0, 2000.0, 5000.0, 100000.0}) {
    const auto strips = text_strips(h);
    // The last strip has to end exactly at the image's bottom, or the lowest lines would be lost.
    EXPECT_DOUBLE_EQ(strips.back().top + strips.back().height, h);
    for (std::size_t i = 1; i < strips.size(); ++i)
      EXPECT_NEAR(strips[i - 1].top + strips[i - 1].height - strips[i].top, 400, 1e-9);
    EXPECT_LE(strips.front().height, 1200);
  }
}

RecognizedLine line(std::string text, double x, double y, double w, double h, float confidence = 0.9F) {
  return {std::move(text), core::geometry::Rect::of(x, y, w, h), confidence};
}

// The first and third lines share a row and a left edge, so the 300 wide reading replaces the 150
// wide one although it comes later. The result is ordered by row, then from left to right.
TEST(Strips, ALineReadInTwoStripsSurvivesOnceInItsWiderReading) {
  const auto merged = merged_strip_lines({
      line("Quarterly revenue", 100, 600, 150, 20),  // cut by the strip's edge
      line("Second line", 100, 900, 200, 20), line("Quarterly revenue grew", 100, 601, 300, 20),
      line("Quarterly", 900, 601, 100, 20),  // same row, elsewhere on it: kept
  });
  ASSERT_EQ(merged.size(), 3U);
  EXPECT_EQ(merged[0].text, "Quarterly revenue grew");
  EXPECT_EQ(merged[1].text, "Quarterly");
  EXPECT_EQ(merged[2].text, "Second line");
}

TEST(Rows, LinesOfOneRowAreJoinedLeftToRightAndLowerLinesStartRows) {
  EXPECT_EQ(joined_text({}), "");
  // "Save" spans 10 to 30 and "Cancel" 12 to 32, an overlap of 18 of 20, so they join. "half"
  // starts a new row even though it overlaps "Cancel" by 11.
  EXPECT_EQ(joined_text({
                line("Cancel", 400, 12, 60, 20), line("Below", 10, 60, 50, 20), line("Save", 10, 10, 40, 20),
                line("half", 700, 21, 40, 20),  // overlaps "Save" by 9 of 20: a row of its own
            }),
            "Save Cancel\nhalf\nBelow");
}

TEST(Candidates, AreNumberedAndLabelledForGrounding) {
  // "Save" stays T1 although "Open" lies higher: numbers follow the input order, starting at 1.
  const auto text = text_candidates({line("Save", 1, 2, 3, 4, 0.987F), line("Open", 0, 0, 1, 1, 1.0F)});
  ASSERT_EQ(text.size(), 2U);
  EXPECT_EQ(text[0].id, "T1");
  // The percentage is cut, not rounded: 0.987 gives 98.
  EXPECT_EQ(text[0].label, "Save [confidence 98%]");
  EXPECT_EQ(text[0].rect, core::geometry::Rect::of(1, 2, 3, 4));
  EXPECT_EQ(text[0].source, core::grounding::CandidateSource::RecognizedText);
  EXPECT_EQ(text[1].label, "Open [confidence 100%]");
  const auto boxes = rectangle_candidates({core::geometry::Rect::of(0, 0, 5, 5), core::geometry::Rect::of(1, 1, 2, 2)});
  EXPECT_EQ(boxes[1].id, "D2");
  EXPECT_EQ(boxes[1].label, "locally detected rectangular boundary");
  EXPECT_EQ(boxes[1].source, core::grounding::CandidateSource::DetectedRectangle);
  const auto objects = salient_candidates({core::geometry::Rect::of(0, 0, 5, 5)});
  EXPECT_EQ(objects[0].id, "O1");
  EXPECT_EQ(objects[0].label, "locally detected foreground object");
  EXPECT_EQ(objects[0].source, core::grounding::CandidateSource::SalientObject);
}

}  // namespace
}  // namespace quorbit::platform::vision
