// Image analysis with the real Tesseract and OpenCV on images drawn at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"
#include "desktop/platform/linux/screen_reading/vision/text_measure.h"
#include "tests/support/wait.h"

namespace quorbit::platform::vision {
namespace {

using testing::Canvas;
using ::testing::HasSubstr;

// Draws images with known words, boxes and fills, encodes them as PNG and checks what the analysis
// reports: text, rectangles, salient objects and error sentences. Most tests go through one shared
// analysis, while those about engine lifetime or missing data build their own recogniser with its
// own settings. One test runs in a child process because it checks what happens while the program
// exits. Drawn positions are the expected values, so moving a shape means changing the assertions
// that name its coordinates.
ImageAnalysis& analysis() {
  static ImageAnalysis shared(TextRecognizer::shared());
  return shared;
}

// A set ignores word order and counts a repeated word once, so the score built on it measures
// which words were found, not how often.
std::set<std::string> words_of(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

// Twelve lines of known words at 15 px, as dense as a document window.
struct DenseText {
  std::string png;
  // The drawn text, top to bottom, so index i matches row i of a correct reading.
  std::vector<std::string> lines;
};
DenseText dense_text(testing::Colour background, testing::Colour ink) {
  Canvas canvas(1100, 420, background);
  DenseText out;
  const auto& words = testing::prose_words();
  for (int row = 0; row < 12; ++row) {
    std::string text;
    // Gives neighbouring rows different words without randomness: row 0 starts at index 0 and row
    // 1 at index 7, both stepping by 3 and wrapping at the list's end.
    for (int i = 0; i < 9; ++i) text += (i ? " " : "") + words[(row * 7 + i * 3) % words.size()];
    canvas.text(20, 20 + row * 32, text, 15, ink);
    out.lines.push_back(text);
  }
  out.png = canvas.png();
  return out;
}

TEST(TextRecognition, ReadsDenseTextLightAndDarkInReadingOrder) {
  // The same layout is read dark on light and light on dark, so a reader that copes with just one
  // polarity fails.
  for (const auto& [background, ink] :
       {std::pair{testing::kWhite, testing::kBlack}, std::pair{testing::kDarkGrey, testing::kLightGrey}}) {
    const auto fixture = dense_text(background, ink);
    const auto text = analysis().recognize_text(fixture.png);
    ASSERT_TRUE(text) << text.error().display();
    const auto rows = [&] {
      std::vector<std::string> out;
      std::istringstream in(*text);
      for (std::string l; std::getline(in, l);) out.push_back(l);
      return out;
    }();
    // Must be an ASSERT: the loop below indexes fixture.lines by row and would run past its end if
    // extra rows were read.
    ASSERT_EQ(rows.size(), fixture.lines.size()) << *text;
    std::size_t known = 0, read = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto got = words_of(rows[i]);
      for (const auto& w : words_of(fixture.lines[i])) {
        ++known;
        read += got.contains(w);
      }
    }
    // Asks for 90 percent in whole numbers: with 80 known words, 72 must be read. Small
    // recognition slips are tolerated, while the row count above is exact.
    EXPECT_GE(read * 100, known * 90) << *text;
  }
}

// The settings are far apart on purpose, 300 ms idle against 3000 ms after a capture, so the two
// rules can be told apart by timing.
TEST(TextRecognition, IdleEnginesEndAndStartAgainForTheNextJobOrWhenACaptureBeginsWhichKeepsThem) {
  TextRecognizer recognizer({.data_path = {},
                             .workers = 2,
                             .idle_release = std::chrono::milliseconds(300),
                             .kept_after_capture = std::chrono::milliseconds(3000)});
  ImageAnalysis reader(recognizer);
  const auto fixture = dense_text(testing::kWhite, testing::kBlack);
  const auto first = reader.recognize_text(fixture.png);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_GE(recognizer.engines(), 1u);
  // Waiting for zero proves that the engines really ended, so the next recognition has to start
  // them afresh. The 10 seconds are a ceiling for slow machines, not the expected wait.
  ASSERT_TRUE(test_support::wait_until([&] { return recognizer.engines() == 0; }, std::chrono::seconds(10)));
  const auto again = reader.recognize_text(fixture.png);
  ASSERT_TRUE(again) << again.error().display();
  // Compares with the first reading rather than the drawn words: a restarted engine must give the
  // same result, even where that has a slip.
  EXPECT_EQ(*again, *first);
  // A text capture's beginning (after the launch's warm-up) starts every ended engine
  // before any job asks, and keeps them idle past the idle rule for its span.
  ASSERT_TRUE(test_support::wait_until([&] { return recognizer.engines() == 0; }, std::chrono::seconds(10)));
  ASSERT_TRUE(reader.prepare_text_recognition());
  EXPECT_TRUE(test_support::wait_until([&] { return recognizer.engines() == 2; }, std::chrono::seconds(10)));
  // 1200 ms is four times the idle limit yet well within the 3000 ms span, so holding two engines
  // this long shows that the capture rule is in force.
  EXPECT_TRUE(test_support::holds_for([&] { return recognizer.engines() == 2; }, std::chrono::milliseconds(1200)));
  // The span must also end, otherwise a single capture would keep the engines for the rest of the
  // program.
  EXPECT_TRUE(test_support::wait_until([&] { return recognizer.engines() == 0; }, std::chrono::seconds(10)));
}

// The program's end, in a process of its own: its first engine makes Tesseract's
// word-list cache, a static object the end destroys. This exit handler is registered
// before that, so it runs after the cache is gone; by then no engine may be left (one
// ended later wrote through the freed cache), and a recognition asked for then is
// answered without starting one (one started then freed the cache's memory again).
TextRecognizer* left_at_exit = nullptr;
// Kept at namespace scope because an atexit handler takes no arguments. The string is constructed
// before main, hence before the handler is registered, so it is still alive when the handler runs.
std::string asked_at_exit;

void after_tesseracts_cache() {
  if (auto left = left_at_exit->engines()) {
    std::fprintf(stderr, "%zu engines outlived Tesseract's cache\n", left);
    // _Exit leaves at once without running further exit handlers, and its code tells this case
    // apart: 3 for engines left over, 4 for a first reading that failed.
    std::_Exit(3);
  }
  const auto late = ImageAnalysis(*left_at_exit).recognize_text(asked_at_exit);
  // Both outcomes print the same opening words; the pattern in the parent test accepts just the
  // one with the stop message, so a late successful reading fails there.
  std::fprintf(stderr, "no engine left; %s\n", late ? "read after the cache went" : late.error().display().c_str());
}

[[noreturn]] void end_the_program_while_recognizing(const std::string& png, std::chrono::milliseconds idle_release) {
  // Must precede the first recognition: exit work runs in reverse order of registration, so
  // registering later would run the handler before the cache is destroyed and prove nothing.
  std::atexit(after_tesseracts_cache);
  left_at_exit = new TextRecognizer({.data_path = {}, .workers = 2, .idle_release = idle_release});  // never destroyed
  asked_at_exit = png;
  // The text itself is not checked; this reading is here to make an engine start and the cache
  // come into being.
  if (auto text = ImageAnalysis(*left_at_exit).recognize_text(png); !text) {
    std::fprintf(stderr, "%s\n", text.error().display().c_str());
    std::_Exit(4);
  }
  // Engines released before the end are started again by the late job.
  if (idle_release < std::chrono::seconds(1))
    (void)test_support::wait_until([] { return left_at_exit->engines() == 0; }, std::chrono::seconds(10));
  // Unlike _Exit, std::exit runs the registered handlers and destroys static objects, which is the
  // sequence under test.
  std::exit(0);
}

TEST(TextRecognition, TheProgramsEndStopsEveryEngineBeforeTesseractsCacheGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process: no cache made before the handler
  Canvas canvas(400, 120, testing::kWhite);
  canvas.text(30, 40, "Quarterly report", 18, testing::kBlack);
  const std::string stopped = "no engine left; .*Text recognition has stopped because the program is ending";
  // With 60 seconds of idle time the engines are still alive when the exit begins; with 50 ms the
  // child waits until they have gone, so the late request meets a recogniser without engines.
  for (auto idle_release : {std::chrono::milliseconds(60'000), std::chrono::milliseconds(50)}) {
    // Passes when the child exits with code 0 and its stderr matches the pattern, so both the exit
    // code and the printed sentence count.
    EXPECT_EXIT(end_the_program_while_recognizing(canvas.png(), idle_release), ::testing::ExitedWithCode(0), stopped)
        << "engines idle for " << idle_release.count() << " ms before the end";
  }
}

TEST(TextRecognition, WordsFarApartOnOneRowAreJoinedByOneBlank) {
  Canvas canvas(900, 200, testing::kWhite);
  canvas.text(40, 40, "Save", 18, testing::kBlack);
  // Two pixels lower than "Save", which must still count as the same row, and the wide gap between
  // them must not turn into several blanks or a line break.
  canvas.text(600, 42, "Cancel", 18, testing::kBlack);
  canvas.text(40, 120, "Details", 18, testing::kBlack);
  const auto text = analysis().recognize_text(canvas.png());
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "Save Cancel\nDetails");
}

TEST(TextRecognition, LayoutBandsAreNeverCutThroughALine) {
  // 600 pixels are read in up to three bands; the big lines lie across the even cuts at
  // 200 and 400, so each band must end on a row between lines instead.
  Canvas canvas(800, 600, testing::kWhite);
  // Vertical position, font size and text. The small lines sit between the big ones to leave clear
  // rows where a band can end.
  const std::vector<std::tuple<double, double, std::string>> lines{{60, 18, "morning report"},
                                                                   {178, 40, "Quarterly Balance"},
                                                                   {290, 18, "contact support"},
                                                                   {378, 40, "Release Schedule"},
                                                                   {520, 18, "weather station"}};
  for (const auto& [y, size, text] : lines) canvas.text(50, y, text, size, testing::kBlack);
  const auto text = analysis().recognize_text(canvas.png());
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "morning report\nQuarterly Balance\ncontact support\nRelease Schedule\nweather station");
}

// At this height the strips start at 0, 650, 1300 and 1950 and are 1050 high, so they overlap at
// 650 to 1050, 1300 to 1700 and 1950 to 2350. The lines at 800, 1450 and 2100 fall in those
// overlaps; those at 100 and 2900 are read once.
TEST(TextRecognition, TallImagesAreReadInStripsWithoutDuplicates) {
  // Lines inside the 400-pixel overlaps of the strips of a 3000-pixel image are read twice.
  Canvas canvas(700, 3000, testing::kWhite);
  const std::vector<std::pair<double, std::string>> lines{{100, "first station"},
                                                          {800, "second weather"},
                                                          {1450, "third invoice"},
                                                          {2100, "fourth payment"},
                                                          {2900, "fifth summary"}};
  for (const auto& [y, text] : lines) canvas.text(50, y, text, 20, testing::kBlack);
  const auto text = analysis().recognize_text(canvas.png());
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_EQ(*text, "first station\nsecond weather\nthird invoice\nfourth payment\nfifth summary");
}

TEST(ImageAnalysis, FindsButtonsAndTheirText) {
  Canvas canvas(800, 400, testing::kWhite);
  canvas.fill(100, 100, 200, 60, testing::kLightGrey);
  canvas.outline(100, 100, 200, 60, testing::kBlack);
  canvas.text(160, 115, "Submit", 22, testing::kBlack);
  canvas.outline(420, 220, 300, 120, testing::kBlack);
  const auto seen = analysis().analyze_image(canvas.png());
  ASSERT_TRUE(seen) << seen.error().display();
  // Largest first: the outline of 300 by 120 is D1 although it was drawn last, and the button of
  // 200 by 60 comes second. Indexing below depends on this count.
  ASSERT_EQ(seen->rectangles.size(), 2U);
  EXPECT_EQ(seen->rectangles[0].id, "D1");
  EXPECT_EQ(seen->rectangles[0].label, "locally detected rectangular boundary");
  // The few pixels of tolerance allow for the edge being traced on either side of the drawn line.
  EXPECT_NEAR(seen->rectangles[0].rect->x, 420, 3);
  EXPECT_NEAR(seen->rectangles[0].rect->width, 300, 4);
  EXPECT_NEAR(seen->rectangles[1].rect->y, 100, 3);
  ASSERT_EQ(seen->text.size(), 1U);
  EXPECT_EQ(seen->text[0].id, "T1");
  EXPECT_THAT(seen->text[0].label, ::testing::MatchesRegex("Submit \\[confidence [0-9]+%\\]"));
  // The intersection equals the text's own box exactly when that box lies wholly inside the
  // button. It also shows that text and rectangles share one coordinate system.
  EXPECT_TRUE(seen->rectangles[1].rect->intersection(*seen->text[0].rect) == *seen->text[0].rect);
}

TEST(ImageAnalysis, ABlankImageHasNeitherTextNorRectangles) {
  Canvas canvas(640, 480, testing::kWhite);
  const auto seen = analysis().analyze_image(canvas.png());
  ASSERT_TRUE(seen) << seen.error().display();
  EXPECT_TRUE(seen->text.empty());
  EXPECT_TRUE(seen->rectangles.empty());
}

TEST(ImageAnalysis, RefusesWhatIsNoPngBeforeDecoding) {
  Canvas canvas(10, 10, testing::kWhite);
  const std::string png = canvas.png();
  std::string zero_width = png;
  // Bytes 16 to 19 hold the width, so the height stays valid and the zero width alone causes the
  // refusal.
  zero_width.replace(16, 4, std::string(4, '\0'));
  std::string huge = png;  // 20000 x 20000 claimed in the header
  // 0x4e20 is 20000, and 20000 by 20000 makes 400 million pixels, twice the limit. The explicit
  // length of 8 is needed because the literal contains zero bytes.
  huge.replace(16, 8, std::string("\0\0\x4e\x20\0\0\x4e\x20", 8));
  const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xdb\0\x43\0", 26);
  // The cases fail at different checks: 23 bytes is one short of the minimum, the second has a
  // zero width, and the JPEG is long enough but lacks the signature.
  for (const auto& bad : {png.substr(0, 23), zero_width, jpeg}) {
    EXPECT_EQ(analysis().recognize_text(bad).error().display(),
              "local image analysis failed: The text capture is not a valid PNG.");
    EXPECT_EQ(analysis().analyze_image(bad).error().display(),
              "local image analysis failed: The image is not a valid PNG.");
  }
  EXPECT_THAT(analysis().analyze_image(huge).error().display(), HasSubstr("too large"));
  // A header that promises more than the file holds.
  EXPECT_EQ(analysis().analyze_image(png.substr(0, 40)).error().display(),
            "local image analysis failed: The image is not a valid PNG.");
}

TEST(TextRecognition, SaysWhenTheEnglishDataIsMissing) {
  const auto empty = std::filesystem::temp_directory_path() / "quorbit-no-tessdata";
  // The directory exists but is expected to hold no language data, so the error concerns the data
  // and not an invalid path.
  std::filesystem::create_directories(empty);
  TextRecognizer recognizer({.data_path = empty.string(), .workers = 2});
  ImageAnalysis missing(recognizer);
  const std::string expected = "local image analysis failed: English text recognition data is not installed.";
  EXPECT_EQ(missing.prepare_text_recognition().error().display(), expected);
  EXPECT_EQ(missing.prepare_text_recognition().error().display(), expected);  // the kept outcome
  // Reading without a successful preparation must report the same sentence, not an empty text.
  EXPECT_EQ(missing.recognize_text(dense_text(testing::kWhite, testing::kBlack).png).error().display(), expected);
}

TEST(Saliency, FindsTheObjectInTheRegionInWholeImagePixels) {
  Canvas canvas(800, 600, testing::kLightGrey);
  canvas.fill(500, 350, 80, 60, {0.9, 0.1, 0.1});
  const std::string png = canvas.png();
  // The region starts at (400, 300), so the fill at (500, 350) lies at (100, 50) within it. The
  // check for (540, 380), the centre of the fill, fails if the region's origin is not added back.
  const auto objects = analysis().salient_objects(png, core::geometry::Rect{400, 300, 300, 200});
  ASSERT_TRUE(objects) << objects.error().display();
  ASSERT_FALSE(objects->empty());
  EXPECT_EQ((*objects)[0].id, "O1");
  EXPECT_EQ((*objects)[0].label, "locally detected foreground object");
  EXPECT_TRUE((*objects)[0].rect->contains({540, 380})) << (*objects)[0].rect->x << "," << (*objects)[0].rect->y;
  constexpr double inf = std::numeric_limits<double>::infinity();
  // No width, no height, an infinite origin and a region beyond the image each count as nothing to
  // look at: an empty list, not an error.
  for (const core::geometry::Rect& empty :
       {core::geometry::Rect{400, 300, 0, 200}, core::geometry::Rect{400, 300, 100, 0},
        core::geometry::Rect{inf, inf, 0, 0}, core::geometry::Rect{5000, 5000, 10, 10}}) {
    const auto none = analysis().salient_objects(png, empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
  EXPECT_EQ(analysis().salient_objects("no png", core::geometry::Rect{0, 0, 10, 10}).error().display(),
            "local image analysis failed: Could not decode the image for saliency.");
  // Here the region is valid but has no contrast, so the empty result comes from the saliency step
  // rather than from the region check.
  const auto blank =
      analysis().salient_objects(Canvas(200, 200, testing::kWhite).png(), core::geometry::Rect{0, 0, 200, 200});
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
}

TEST(ImageAnalysis, ClassificationIsNotOffered) {
  EXPECT_EQ(classify_image(Canvas(10, 10, testing::kWhite).png()).error().kind(), PlatformError::Kind::unsupported);
}

TEST(TextMeasure, MeasuresInTheEditorFontAtTwentyFourForBadSizes) {
  EXPECT_TRUE(editor_font_loaded());
  const auto at24 = measure_text("Label", 24);
  EXPECT_GT(at24.first, 40);
  EXPECT_GT(at24.second, 24);
  // Zero, negative, infinite and NaN sizes must give exactly the measurement at 24, hence equality
  // and not a tolerance.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(measure_text("Label", bad), at24) << bad;
  const auto at48 = measure_text("Label", 48);
  // Width grows in proportion to size; the 2 pixels allow for rounding and hinting.
  EXPECT_NEAR(at48.first, 2 * at24.first, 2);
  EXPECT_GT(measure_text("Label, longer", 24).first, at24.first);
  const auto empty = measure_text("", 24);
  EXPECT_EQ(empty.first, 0);
  EXPECT_GE(empty.second, 0);
  // 0xff cannot occur in UTF-8, so this checks that malformed text still gets a width.
  EXPECT_GT(measure_text("bad \xff bytes", 24).first, 0);
}

// A word covered by a redaction's solid fill, as an edited screenshot holds it: the other
// words of its line are still read (Tesseract alone takes the whole line for a picture),
// and nothing of the covered word.
TEST(TextRecognition, AWordUnderASolidCoverLeavesItsLineReadable) {
  Canvas canvas(760, 220, testing::kWhite);
  const int first = canvas.text(30, 40, "Account", 30, testing::kBlack).first;
  // The width returned for the first word places the second 14 pixels after it, whatever the
  // font's metrics are.
  canvas.text(30 + first + 14, 40, "password", 30, testing::kBlack);
  const int second = canvas.text(30, 120, "Quorbit reads these", 30, testing::kBlack).first;
  canvas.text(30 + second + 14, 120, "words", 30, testing::kBlack);
  // Starts 8 pixels after the first word, 6 before the covered one, so the cover hides "password"
  // without touching "Account".
  canvas.fill(30 + first + 8, 32, 220, 56, testing::kBlack);    // over "password"
  canvas.fill(30 + second + 8, 112, 140, 56, testing::kBlack);  // over "words"
  canvas.fill(0, 200, 760, 20, testing::kBlack);                // a dark bar along the foot, as a window's
  const auto text = analysis().recognize_text(canvas.png());
  ASSERT_TRUE(text) << text.error().display();
  // Exact equality also rules out stray characters made from the covers or from the bar at the
  // foot.
  EXPECT_EQ(*text, "Account\nQuorbit reads these");
}

}  // namespace
}  // namespace quorbit::platform::vision
