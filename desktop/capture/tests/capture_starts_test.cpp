// The capture starts of their own: text capture over rendered text with the real text
// recognition (a text item whose text is its recognised text, and a text card; a blank
// region or a recognition that fails stores nothing), and the scrolling capture's
// refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/state.h"
#include "desktop/capture/text_capture.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"
#include "desktop/preview/preview.h"
#include "desktop/recording/recording.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/video/state.h"
#include "desktop/voice_capture/state.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::capture {
namespace {

namespace vision = platform::vision;

// The headless platform with this machine's text recognition, or with none (the
// recording platform's own answer) while `unavailable` is set.
struct ReadingPlatform : platform::HeadlessPlatform {
  // Atomic, so a test can set it while a recognition on another thread reads it.
  std::atomic<bool> unavailable{false};
  platform::Result<std::string> recognize_text(std::string_view png) override {
    // The base class answers with an error here, which is the sentence the failure test expects.
    if (unavailable) return HeadlessPlatform::recognize_text(png);
    // Built by the first recognition that gets this far and then kept for the whole process, so
    // the tests share one analysis and a run without any recognition never builds it.
    static vision::ImageAnalysis analysis(vision::TextRecognizer::shared());
    return analysis.recognize_text(png);
  }
};

// The platform and the previews are held here as well as in the app. A test can therefore script
// calls, count them and read the cards on the same objects the capture code works with.
struct CaptureStarts : library_service::testing::ServiceTest {
  std::shared_ptr<ReadingPlatform> platform = std::make_shared<ReadingPlatform>();
  std::shared_ptr<preview::PreviewState> previews = std::make_shared<preview::PreviewState>();

  void SetUp() override {
    ServiceTest::SetUp();
    // The temporary stream closes at the end of this statement, so the empty object is on disk
    // before the next line opens the file.
    std::ofstream(data / "settings.json") << "{}";
    auto settings = core::settings::SettingsState::open(data / "settings.json");
    ASSERT_TRUE(settings);
    app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    // The shell gets the fixture's own platform, so an answer scripted on `platform` is the one
    // the capture receives.
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(previews);
    app.manage(std::make_shared<CaptureState>());
    app.manage(std::make_shared<video::VideoState>());
    app.manage(std::make_shared<voice_capture::VoiceCaptureState>());
    app.manage(std::make_shared<text_capture::TextCaptureState>());
  }
  void TearDown() override {
    // The loop is ended before the base fixture is torn down, while the states registered above
    // still exist.
    app.loop().quit(0);
    (void)app.loop().finish();
    ServiceTest::TearDown();
  }
  // The region the person selects shows this picture.
  void select(std::string png, std::uint32_t width, std::uint32_t height) {
    // The area's size and the pixel size are the same numbers, a scale of one: select(png, 300,
    // 100) answers a 300 by 100 area at (10, 20) with a picture of 300 by 100 pixels.
    platform->script<platform::Result<platform::Capture>>(
        "capture_text_region", platform::Capture{core::geometry::Rect{10, 20, double(width), double(height)},
                                                 std::move(png), nullptr, width, height});
  }
  std::vector<std::string> card_texts() {
    // Held for the whole walk. The texts are copied out, so the caller can compare them after the
    // lock is gone.
    std::lock_guard lock(previews->entries_mutex);
    std::vector<std::string> texts;
    // Entries with other content are skipped, so an empty answer means no text card, not that
    // there is no card at all.
    for (const auto& e : previews->entries)
      if (const auto* t = e.content.as_text()) texts.push_back(t->text);
    return texts;
  }
};

TEST_F(CaptureStarts, TheRecognisedTextBecomesATextItemAndACard) {
  vision::testing::Canvas canvas(640, 120, vision::testing::kWhite);
  canvas.text(20, 30, "Quarterly invoice summary", 32, vision::testing::kBlack);
  // Starts after the selection: the picture is passed in directly, so nothing needs scripting and
  // no dispatch guard is involved.
  auto id = finish_text_capture(
      app, platform::Capture{core::geometry::Rect{10, 20, 640, 120}, canvas.png(), nullptr, 640, 120},
      library::CaptureContext{"text", library_service::now(), {}, "", std::nullopt});
  ASSERT_TRUE(id) << id.error();
  // Locked only once the capture has returned, then held to the end of the test. card_texts()
  // below takes a different mutex, the previews' own.
  auto slot = state->lock_slot();
  auto item = slot->library->get(*id);
  ASSERT_TRUE(item);
  // std::get throws if the item holds another kind of payload, so this line also checks that a
  // text item was stored.
  const auto& text = std::get<library::TextPayload>(item->payload.value).text;
  // Asks only that the phrase is contained, which tolerates extra characters from the recognition.
  // The checks below compare with whatever text was actually stored.
  EXPECT_NE(text.find("Quarterly invoice summary"), std::string::npos) << text;
  EXPECT_EQ(item->context.ocr_text, text);
  EXPECT_EQ(item->context.capture_mode, "text");
  // Comparing whole vectors also fixes the number: exactly one text card.
  EXPECT_EQ(card_texts(), std::vector<std::string>{text});
}

TEST_F(CaptureStarts, ABlankRegionStoresNothing) {
  vision::testing::Canvas canvas(300, 100, vision::testing::kWhite);
  select(canvas.png(), 300, 100);
  // Runs the whole path, from the dispatch through the scripted selection to the real recognition
  // of an empty white picture.
  auto done = dispatch::capture(app, platform::HotkeyAction::CaptureText);
  EXPECT_EQ(done.error(), "No text was found in that area. Select a region containing readable text and try again.");
  EXPECT_TRUE(card_texts().empty());
  auto slot = state->lock_slot();
  // Both collections are checked, so neither a stored item nor one still waiting to be stored can
  // slip through.
  EXPECT_TRUE(slot->pending.empty());
  EXPECT_TRUE(slot->references.empty());
}

TEST_F(CaptureStarts, EscapeEndsItQuietly) {
  platform->script<platform::Result<platform::Capture>>("capture_text_region",
                                                        std::unexpected(platform::PlatformError::cancelled()));
  // A cancelled selection counts as success, so the caller has no error to report.
  EXPECT_TRUE(dispatch::capture(app, platform::HotkeyAction::CaptureText));
  EXPECT_EQ(platform->count("play_sound"), 0u);
  EXPECT_TRUE(card_texts().empty());
}

TEST_F(CaptureStarts, ARecognitionFailureIsAnsweredWithItsSentence) {
  platform->unavailable = true;
  // The same picture as in the successful test, so the failure comes from the recognition and not
  // from an unreadable image.
  vision::testing::Canvas canvas(640, 120, vision::testing::kWhite);
  canvas.text(20, 30, "Quarterly invoice summary", 32, vision::testing::kBlack);
  auto id = finish_text_capture(
      app, platform::Capture{core::geometry::Rect{10, 20, 640, 120}, canvas.png(), nullptr, 640, 120},
      library::CaptureContext{"text", library_service::now(), {}, "", std::nullopt});
  ASSERT_FALSE(id);
  // The platform's sentence comes through word for word, with nothing put before or after it.
  EXPECT_EQ(id.error(), "recognize_text is not implemented on this platform yet");
  EXPECT_TRUE(card_texts().empty());
  auto slot = state->lock_slot();
  EXPECT_TRUE(slot->pending.empty());
  EXPECT_TRUE(slot->references.empty());
}

}  // namespace
}  // namespace quorbit::desktop::capture
