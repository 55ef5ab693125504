// Background text and labels: an analysis reaches a pending save or a stored item, and
// the once-per-library backfill fills older pictures on a manual clock, announcing its
// progress in batches of five, ending quietly without text recognition or after a
// library switch.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "core/ids/ids.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/records/editor_capture.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::library_service {
namespace {

using testing::ServiceTest;

// Recognition answers through a function the test sets.
struct ReadingPlatform : platform::HeadlessPlatform {
  std::function<platform::Result<std::string>()> read = [] { return platform::Result<std::string>("words"); };
  std::atomic<int> reads{0};
  platform::Result<std::string> recognize_text(std::string_view) override {
    ++reads;
    return read();
  }
};

struct Enriching : ServiceTest {
  std::shared_ptr<ReadingPlatform> platform = std::make_shared<ReadingPlatform>();
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>();

  void SetUp() override {
    ServiceTest::SetUp();
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(std::make_shared<EnrichmentClock>(EnrichmentClock{clock}));
  }
  std::string stored(std::string mode = "region") {
    auto id = core::new_uuid();
    library::CaptureContext context;
    context.capture_mode = std::move(mode);
    auto png = std::make_shared<const std::string>(library::testing::make_png(8, 6, std::rand()));
    auto capture = image_pending(records::EditorCapture{id, "", 8, 6, false}, png, context, "");
    EXPECT_TRUE(persist_registered_pending(*state->lock_slot(), capture, nullptr));
    return id;
  }
  // Runs the backfill, moving the clock until it ends.
  BackfillReport backfill() {
    auto run = std::async(std::launch::async, [this] { return backfill_text(app); });
    while (run.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      clock->advance(std::chrono::milliseconds(100));
    return run.get();
  }
  fs::path marker() { return state->lock_slot()->path / "cache" / "text-backfill-1.done"; }
};

TEST_F(Enriching, BackfillFillsEveryPictureAnnouncesInFivesAndRunsOncePerLibrary) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(stored(i == 0 ? "scrolling" : "region"));
  auto report = backfill();
  EXPECT_EQ(report.events_after, (std::vector<std::uint64_t>{5, 10, 12}));
  EXPECT_TRUE(report.marked);
  EXPECT_TRUE(fs::is_regular_file(marker()));
  for (const auto& id : ids) EXPECT_EQ(state->lock_slot()->library->get(id)->context.ocr_text, "words");
  EXPECT_EQ(state->busy(), 0u);

  int reads = platform->reads;
  stored();
  auto again = backfill();
  EXPECT_TRUE(again.events_after.empty());
  EXPECT_EQ(platform->reads, reads);  // the marked library is not scanned
}

TEST_F(Enriching, BackfillOfFiveAnnouncesOnceAndLongTextIsCutAtACharacter) {
  for (int i = 0; i < 5; ++i) stored();
  std::string long_text(16 * 1024 * 1024 - 1, 'a');
  long_text += "\u00E9";  // two bytes across the limit
  platform->read = [&] { return platform::Result<std::string>(long_text); };
  auto report = backfill();
  EXPECT_EQ(report.events_after, (std::vector<std::uint64_t>{5}));
  auto ids = state->lock_slot()->library->images_without_text();
  ASSERT_TRUE(ids);
  EXPECT_TRUE(ids->empty());
}

TEST_F(Enriching, BackfillEndsQuietlyWithoutRecognitionOrAfterALibrarySwitch) {
  stored();
  stored();
  platform->read = [] {
    return platform::Result<std::string>(std::unexpected(platform::PlatformError::unsupported("Text recognition")));
  };
  ::testing::internal::CaptureStderr();
  auto unsupported = backfill();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(unsupported.marked);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(platform->reads, 1);

  auto first_root = state->lock_slot()->path;
  fs::create_directories(data / "Other");
  platform->read = [&] {
    state->lock_slot()->path = data / "Other";  // another library became active meanwhile
    return platform::Result<std::string>("words");
  };
  ::testing::internal::CaptureStderr();
  auto switched = backfill();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(switched.marked);
  EXPECT_TRUE(switched.events_after.empty());
  EXPECT_FALSE(fs::exists(first_root / "cache" / "text-backfill-1.done"));
}

TEST_F(Enriching, AnalysisOfAPendingCaptureIsStoredWithItAndItsLabelsAreModelLabels) {
  auto id = core::new_uuid();
  library::CaptureContext saved;
  saved.capture_mode = "region";
  saved.captured_at = "2026-03-04T09:15:02.000Z";
  auto png = std::make_shared<const std::string>(library::testing::make_png(8, 6));
  auto slot = state->lock_slot();
  slot->pending[id] = image_pending(records::EditorCapture{id, "", 8, 6, false}, png, saved, "");
  slot->references[id] = CaptureReference{slot->path, id};
  auto analysed = saved;
  analysed.ocr_text = "invoice total";
  ASSERT_TRUE(enrich_referenced_capture(*slot, id, saved, analysed, {"sky"}));  // not stored yet: nothing to enrich
  EXPECT_TRUE(slot->pending[id].item.tags.empty());
  ASSERT_TRUE(retry_pending(*slot).empty());
  auto item = slot->library->get(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->context.ocr_text, "invoice total");
  ASSERT_EQ(item->tags.size(), 1u);
  EXPECT_EQ(item->tags[0].name, "sky");
  EXPECT_EQ(item->tags[0].source, library::TagSource::model);

  // A stored capture gets a new revision; one removed meanwhile is no failure.
  EXPECT_TRUE(enrich_referenced_capture(*slot, "gone", saved, analysed, {}).error() ==
              "This capture is no longer linked to its library.");
  slot->references["gone"] = CaptureReference{slot->path, core::new_uuid()};
  EXPECT_TRUE(enrich_referenced_capture(*slot, "gone", saved, analysed, {}));
  slot->references["away"] = CaptureReference{data / "Unplugged", id};
  EXPECT_EQ(enrich_referenced_capture(*slot, "away", saved, analysed, {}).error(),
            "The original library is unavailable.");
}

// A picture whose reading the program's end cuts short (a capture or an edit saved just
// before Quit) is read by the next launch's backfill, though the library's older pictures
// were all read before.
TEST_F(Enriching, APictureTheProgramsEndLeftUnreadIsReadByTheNextLaunch) {
  ASSERT_TRUE(backfill().marked);  // the library's older pictures are read
  // A capture (or a saved edit) whose reading still waits out its delay when the program ends.
  auto id = stored();
  library::CaptureContext context;
  context.capture_mode = "region";
  read_image_in_background(app, id, std::make_shared<const std::string>(library::testing::make_png(8, 6, 3)), context,
                           false);
  state->stop_background();
  ASSERT_TRUE(test_support::wait_until([&] { return !fs::exists(marker()); })) << "the backfill stays marked done";
  EXPECT_EQ(state->lock_slot()->library->get(id)->context.ocr_text, "");

  auto report = backfill();
  EXPECT_TRUE(report.marked);
  EXPECT_EQ(state->lock_slot()->library->get(id)->context.ocr_text, "words");
}

// A reading of the capture's first picture that ends after the editor saved a new one
// belongs to the old picture (it may hold what the edit hides): it is dropped, and the
// reading of the new picture is kept.
TEST_F(Enriching, AReadingOfAPictureTheEditorHasReplacedIsDropped) {
  auto id = core::new_uuid();
  library::CaptureContext saved;
  saved.capture_mode = "region";
  saved.captured_at = "2026-03-04T09:15:02.000Z";
  const std::string first = library::testing::make_png(8, 6, 1), edited = library::testing::make_png(8, 6, 2);
  auto slot = state->lock_slot();
  slot->pending[id] =
      image_pending(records::EditorCapture{id, "", 8, 6, false}, std::make_shared<const std::string>(first), saved, "");
  slot->references[id] = CaptureReference{slot->path, id};
  ASSERT_TRUE(retry_pending(*slot).empty());
  auto replaced = slot->library->replace_image(id, first, edited, 8, 6);
  ASSERT_TRUE(replaced) << replaced.error().message;

  auto old_reading = saved;
  old_reading.ocr_text = "password Tangerine";
  ASSERT_TRUE(enrich_referenced_capture(*slot, id, saved, old_reading, {"keyboard"}, library::digest(first)));
  EXPECT_EQ(slot->library->get(id)->context.ocr_text, "");
  EXPECT_TRUE(slot->library->get(id)->tags.empty());

  auto new_reading = replaced->context;
  new_reading.ocr_text = "password";
  ASSERT_TRUE(enrich_referenced_capture(*slot, id, replaced->context, new_reading, {}, library::digest(edited)));
  EXPECT_EQ(slot->library->get(id)->context.ocr_text, "password");
}

}  // namespace
}  // namespace quorbit::desktop::library_service
