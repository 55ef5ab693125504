// The screenshot road on the headless platform: a region capture becomes a library item
// with its pixels, its sources and its card; its card comes before its PNG, which the
// save waits for; a failed encode leaves nothing behind; Escape leaves nothing behind; a
// second capture during the first is refused with the three reports.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/ids/ids.h"
#include "desktop/capture/context.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/screenshot.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/capture_png.h"
#include "desktop/preview/content.h"

namespace quorbit::desktop::capture {
namespace {

using testing::CaptureApp;

// Gives every pixel values derived from its byte offset, so rows or channels that were shifted or
// swapped on the way to the library would show up when the buffers are compared.
std::shared_ptr<const records::RgbaImage> pattern(std::uint32_t w, std::uint32_t h) {
  records::RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    // i counts bytes, not pixels, and the cast keeps the low eight bits: the pixel at index 10 has
    // i = 40, so its first channel is 280 wrapped to 24 and its second is 8.
    image.pixels[i] = std::uint8_t(i * 7);
    image.pixels[i + 1] = std::uint8_t(i / 5);
    image.pixels[i + 2] = 200;
    image.pixels[i + 3] = 255;
  }
  return std::make_shared<const records::RgbaImage>(std::move(image));
}

struct Screenshots : CaptureApp {
  // The scripted capture shares this very buffer, so a test can compare decoded library bytes with
  // it directly. Its 40 by 30 size has to agree with the area and with the dimensions given to the
  // shot in SetUp.
  std::shared_ptr<const records::RgbaImage> pixels = pattern(40, 30);
  const core::geometry::Rect area{10, 20, 40, 30};

  void SetUp() override {
    // The base builds the app, settings and library first. The scripts below go to the same
    // platform object that the app's Shell holds, and a test can script a name again to replace
    // the answer given here.
    CaptureApp::SetUp();
    platform::Capture shot{area, "", pixels, 40, 30};
    platform->script("capture_region", platform::Result<platform::Capture>(shot));
    platform->script("window_geometry",
                     platform::Result<std::vector<records::WindowInfo>>(
                         std::vector<records::WindowInfo>{{"Tester", "Test window", {0, 0, 800, 600}}}));
    // The source's bounds contain the whole captured area (x 10 to 50, y 20 to 50), so it counts
    // as what the region shows and lends the stored item its title.
    records::CaptureSource source;
    source.app = "Tester";
    source.window_title = "Test window";
    source.bounds = {0, 0, 800, 600};
    platform->script("capture_source_snapshot", records::SourceContext{{source}, {}, true});
  }
  void TearDown() override {
    // The encoder is set without a handle, so it is not tied to one app. A test's encoder may
    // refer to that test's locals, and clearing it here keeps it from being called after they are
    // gone.
    set_png_encoder(nullptr);
    CaptureApp::TearDown();
  }

  // Returns a copy made under the lock, or nothing while there is no card. A test can poll this
  // while a capture on another thread is still adding the card, and read the copy after the lock
  // is released.
  std::optional<preview::PreviewEntry> first_card() {
    std::lock_guard lock(previews().entries_mutex);
    if (previews().entries.empty()) return std::nullopt;
    return previews().entries.front();
  }
  std::size_t pending_saves() { return h.state<library_service::LibraryState>().lock_slot()->pending.size(); }

  std::vector<library::Item> items() {
    // Opening and querying both report failure as a string. The expectation after the call then
    // fails the test, so the empty list returned on an error cannot pass for a library that is
    // really empty.
    auto found = library_service::with_slot(
        h, [](library_service::LibrarySlot& slot) -> std::expected<std::vector<library::Item>, std::string> {
          auto library = library_service::store(slot);
          if (!library) return std::unexpected(library.error());
          library::Query query;
          auto page = (*library)->query(query);
          if (!page) return std::unexpected(page.error().message);
          std::vector<library::Item> out;
          for (const auto& summary : page->items) out.push_back(*(*library)->get(summary.id));
          return out;
        });
    EXPECT_TRUE(found) << found.error();
    return found.value_or(std::vector<library::Item>{});
  }
  // Only the path is looked up inside the slot; the file is read after the slot is left. Binary
  // mode keeps the bytes exact, since tests compare them with an encoded PNG.
  std::string stored_png(const std::string& id) {
    auto path = library_service::with_slot(
        h, [&](library_service::LibrarySlot& slot) -> std::expected<std::filesystem::path, std::string> {
          auto library = library_service::store(slot);
          if (!library) return std::unexpected(library.error());
          auto p = (*library)->asset_path(id);
          if (!p) return std::unexpected(p.error().message);
          return *p;
        });
    std::ifstream in(*path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Screenshots, ARegionBecomesALibraryItemWithItsPixelsItsSourcesAndACard) {
  // The call returns only after the item is stored, so the library can be read at once, without
  // settling the loop.
  ASSERT_TRUE(dispatch::capture(h, platform::HotkeyAction::CaptureRegion));
  auto stored = items();
  ASSERT_EQ(stored.size(), 1u);
  const auto& item = stored[0];
  EXPECT_EQ(item.context.capture_mode, "region");
  EXPECT_EQ(item.context.region, (library::Rect{10, 20, 40, 30}));
  ASSERT_EQ(item.context.sources.size(), 1u);
  EXPECT_EQ(item.context.sources[0].window_title, "Test window");
  EXPECT_EQ(item.title, "Test window");

  auto decoded = records::decode_rgba(stored_png(item.id));
  ASSERT_TRUE(decoded) << decoded.error();
  // PNG is lossless, so the stored file must decode to exactly the bytes that were captured, alpha
  // included.
  EXPECT_EQ(decoded->pixels, pixels->pixels);

  auto card = card_of(item.id);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->content.as_image()->width, 40u);
  auto metadata = metadata_for_capture(h, item.id);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->windows.size(), 1u);
  EXPECT_EQ(metadata->area, area);
  EXPECT_EQ(platform->count("play_sound"), 1u);
  EXPECT_EQ(platform->count("restore_windows_to_capture"), 1u);
  EXPECT_FALSE(is_busy(h));
}

TEST_F(Screenshots, AWindowCaptureIsTitledAfterThePickedWindowAloneThoughAnotherCoversIt) {
  // The frame spans x 100 to 400 and y 80 to 280. The covering window hides 150 by 130 of it,
  // 19,500 of 60,000 pixels, so choosing sources by visibility would keep both windows and give
  // the picked one 0.675.
  const core::geometry::Rect frame{100, 80, 300, 200};
  // The final 42 matches the picked source's window_id and not the cover's 7. That is what ties
  // the capture to one window even though the cover comes first in the snapshot.
  platform::Capture shot{frame, "", pattern(300, 200), 300, 200, 42};
  platform->script("capture_window", platform::Result<platform::Capture>(shot));
  records::CaptureSource cover, picked;
  cover.app = "Editor";
  cover.window_title = "Notes";
  cover.bounds = {250, 150, 300, 200};
  cover.window_id = 7;
  picked.app = "XTerm";
  picked.window_title = "Build log";
  picked.bounds = frame;
  picked.window_id = 42;
  platform->script("capture_source_snapshot", records::SourceContext{{cover, picked}, {}, true});

  ASSERT_TRUE(dispatch::capture(h, platform::HotkeyAction::CaptureWindow));
  auto stored = items();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].context.capture_mode, "window");
  EXPECT_EQ(stored[0].title, "Build log");
  ASSERT_EQ(stored[0].context.sources.size(), 1u);
  EXPECT_EQ(stored[0].context.sources[0].app, "XTerm");
  // The full share, not 0.675: the cover takes nothing away from a window that was picked itself.
  EXPECT_EQ(stored[0].context.sources[0].visible_fraction, 1);
}

TEST_F(Screenshots, TheCardComesBeforeThePngAndEverythingThatNeedsTheBytesWaitsForIt) {
  // Holds the encoder back until the test lets it go, which makes the moment between card and PNG
  // last as long as the checks need.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the encoder sets it off the test's thread while the test reads it.
  std::atomic<bool> encoded{false};
  set_png_encoder([&](const records::RgbaImage& image) {
    released.wait();
    encoded = true;
    return platform::encode_capture_png(image);
  });
  // Run off this thread, which serves the main loop meanwhile (the card's window work).
  auto running =
      std::async(std::launch::async, [&] { return dispatch::capture(h, platform::HotkeyAction::CaptureRegion); });
  // Serves the main loop between checks, because the capture's window work is posted there and
  // would otherwise never run. It gives up after 1000 rounds of 10 ms, roughly ten seconds, so a
  // card that never appears ends in a failed expectation.
  auto serve_until = [&](auto done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      h.loop().run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::optional<preview::PreviewEntry> card;
  serve_until([&] { return (card = first_card()) && card->shown; });
  // Shown and registered while the encoder still holds the PNG back: not stored yet,
  // and the capture counts as saving for the quit sequence.
  const bool shown_first = card && card->shown;
  // Only EXPECT is used until the encoder is released. An ASSERT would return early, and the
  // destructor of the async future would then wait for a capture that is itself waiting for the
  // release. That is why shown_first is kept and asserted further down.
  EXPECT_TRUE(shown_first);
  EXPECT_FALSE(encoded);
  EXPECT_EQ(pending_saves(), 1u);
  EXPECT_TRUE(captures_saving(h));
  // The card is up, but the capture call itself must not return before the PNG exists.
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  release.set_value();
  serve_until([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  ASSERT_TRUE(running.get());
  ASSERT_TRUE(shown_first);
  const auto* shown = card->content.as_image();
  ASSERT_TRUE(shown);
  auto stored = items();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, shown->id);
  EXPECT_EQ(pending_saves(), 0u);
  EXPECT_FALSE(captures_saving(h));
  auto decoded = records::decode_rgba(stored_png(shown->id));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixels, pixels->pixels);
  // The copy of the card taken before the PNG existed serves the finished picture: the
  // bytes the library stored, and the data URL an editor page reads.
  EXPECT_EQ(records::capture_png(*shown), stored_png(shown->id));
  auto json = to_json(*shown);
  EXPECT_EQ(json["data_url"].get<std::string>(), "data:image/png;base64," + core::base64_encode(stored_png(shown->id)));
  // Pins the number of fields the page receives, so anything extra carried for the late PNG would
  // be noticed here.
  EXPECT_EQ(json.size(), 5u);
}

TEST_F(Screenshots, AFailedEncodeEndsTheCaptureWithItsSentenceAndLeavesNothingBehind) {
  set_png_encoder([](const records::RgbaImage&) -> platform::Result<std::string> {
    return std::unexpected(platform::PlatformError::capture("the encoder ran out of memory"));
  });
  listen("capture-error");
  ::testing::internal::CaptureStderr();
  // With a delay of zero the capture has run by the time this returns; the stderr check that
  // follows depends on it.
  dispatch::dispatch_after(h, std::chrono::milliseconds(0), platform::HotkeyAction::CaptureRegion);
  // The capture's own sentence, not "Capture not saved": no retry could save it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture failed: the encoder ran out of memory\n"
            "Dialog message \"Quorbit capture\" for no window: cancelled\n");
  EXPECT_EQ(events_named("capture-error"), 1u);
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(pending_saves(), 0u);
  EXPECT_EQ(previews().entries.size(), 0u);
  {
    // The lock has a block of its own so that it is released before the calls below, which look at
    // the capture state again.
    std::lock_guard lock(registry().metadata_by_capture_mutex);
    EXPECT_TRUE(registry().metadata_by_capture.empty());
  }
  EXPECT_FALSE(captures_saving(h));
  EXPECT_FALSE(is_busy(h));
  EXPECT_TRUE(h.state<library_service::LibraryState>().ready_for_update());
}

TEST_F(Screenshots, EscapeLeavesNoCardItemSoundOrDialog) {
  platform->script("capture_region",
                   platform::Result<platform::Capture>(std::unexpected(platform::PlatformError::cancelled())));
  listen("capture-error");
  ::testing::internal::CaptureStderr();
  // A cancelled pick is a success that answers JSON null, not an error, so the caller has nothing
  // to report.
  EXPECT_TRUE(capture_region(h)->is_null());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(platform->count("play_sound"), 0u);
  EXPECT_EQ(previews().entries.size(), 0u);
  EXPECT_EQ(platform->count("restore_windows_to_capture"), 1u);  // the windows came back all the same
}

TEST_F(Screenshots, ASecondCaptureDuringTheFirstIsRefusedWithTheThreeReports) {
  listen("capture-error");
  // Setting the flag by hand stands for a running capture without needing a second thread.
  registry().busy.store(true);  // the first capture's picker is open
  // Called directly, the command only hands its error back. The single event counted at the end,
  // after both refusals, shows that the reports come from dispatch: a line on stderr, a dialog and
  // the event.
  EXPECT_EQ(capture_region(h).error(), "A capture is already in progress.");
  ::testing::internal::CaptureStderr();
  dispatch::dispatch_after(h, std::chrono::milliseconds(0), platform::HotkeyAction::CaptureFull);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "A capture is already in progress.\n"
            "Dialog message \"Quorbit capture\" for no window: cancelled\n");
  EXPECT_EQ(events_named("capture-error"), 1u);
  // A refused capture must not clear a flag it never took, or a third one could start while the
  // first is still running.
  EXPECT_TRUE(registry().busy.load());  // the first goes on
  EXPECT_EQ(platform->count("capture_region"), 0u);
}

}  // namespace
}  // namespace quorbit::desktop::capture
