// Captures on their way into the library: the stored context and title, registration,
// retries in id order, discards that end in Trash, held captures and references to
// another library, and the quit check.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "core/ids/ids.h"
#include "desktop/capture/editor_capture.h"
#include "desktop/library_service/quit.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/steps.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_window/restore.h"

namespace quorbit::desktop::library_service {
namespace {

using library_window::restore_task;
using testing::ServiceTest;

// Tests that must tell two pictures apart pass different seeds; the default serves where the bytes
// do not matter.
std::shared_ptr<const std::string> png(int seed = 0) {
  return std::make_shared<const std::string>(library::testing::make_png(8, 6, seed));
}

// Passes no context, which is why an item stored from it reads capture mode "unknown" and the
// plain title "Screenshot".
PendingCapture picture(std::string id, int seed = 0) {
  return image_pending(records::EditorCapture{std::move(id), "", 8, 6, false}, png(seed), std::nullopt, "");
}

library::Source source(std::string app, std::string title) {
  library::Source s;
  s.app = std::move(app);
  s.window_title = std::move(title);
  return s;
}

TEST(CaptureRecords, TitlesFollowTheFirstSource) {
  library::CaptureContext c;
  EXPECT_EQ(capture_title(c, "Screenshot"), "Screenshot");
  // A window title of blanks counts as missing, so the fallback word is joined to the app name.
  // The second source has a usable title, "Home", yet is not consulted.
  c.sources = {source("Firefox", "   "), source("Files", "Home")};
  EXPECT_EQ(capture_title(c, "Screenshot"), "Screenshot \u00B7 Firefox");
  // Blanks only decide whether a title is usable: the spaces around "Inbox" stay in the result,
  // and the fallback word is left out.
  c.sources[0].window_title = "  Inbox  ";
  EXPECT_EQ(capture_title(c, "Text"), "  Inbox  ");
  c.sources[0].window_title = std::string(200, 'a');
  EXPECT_EQ(capture_title(c, "Text"), std::string(160, 'a'));
  std::string wide;
  // This character takes two bytes in UTF-8, so the title is 160 characters but 320 bytes. It
  // comes back whole, which shows that the limit of 160 counts characters and not bytes.
  for (int i = 0; i < 160; ++i) wide += "\u00E9";
  c.sources[0].window_title = wide;
  EXPECT_EQ(capture_title(c, "Text"), wide);
}

TEST(CaptureRecords, ContextIsBoundedAndNormalizingTwiceChangesNothing) {
  // A capture without any context still gets a complete record: a mode of "unknown" and a time
  // that parses.
  auto empty = normalize_context(std::nullopt);
  EXPECT_EQ(empty.capture_mode, "unknown");
  EXPECT_TRUE(core::parse_rfc3339(empty.captured_at).has_value());

  library::CaptureContext c;
  c.capture_mode = "region";
  c.captured_at = "2024-05-01T08:00:00.000Z";
  for (int i = 0; i < 150; ++i) c.sources.push_back(source("App", "t"));
  // Fractions outside 0 to 1 are moved to the nearer bound, 1.5 to 1.0 and -0.2 to 0.0. NaN has no
  // nearer bound, so that value is dropped and the source stays.
  c.sources[0].visible_fraction = 1.5;
  c.sources[1].visible_fraction = -0.2;
  c.sources[2].visible_fraction = std::nan("");
  // Only "go" survives of the three: "ok" has a negative bound and "x" an infinite one.
  c.sources[3].elements = {
      {"button", "ok", {0, 0, -1, 5}}, {"button", "go", {0, 0, 1, 5}}, {"text", "x", {INFINITY, 0, 1, 1}}};
  // The text is 999 + 2 = 1001 bytes, one over the cut at 1000. The whole character goes and not
  // half of it, so the result is 999 bytes of valid UTF-8.
  c.sources[4].app = std::string(999, 'a') + "\u00E9";  // the cut falls inside the last character
  auto n = normalize_context(c);
  // The 150 sources are cut to 100; the ones prepared above keep their positions, so the checks
  // can index them.
  ASSERT_EQ(n.sources.size(), 100u);
  EXPECT_EQ(n.sources[0].visible_fraction, 1.0);
  EXPECT_EQ(n.sources[1].visible_fraction, 0.0);
  EXPECT_FALSE(n.sources[2].visible_fraction);
  ASSERT_EQ(n.sources[3].elements.size(), 1u);
  EXPECT_EQ(n.sources[3].elements[0].text, "go");
  EXPECT_EQ(n.sources[4].app, std::string(999, 'a'));
  EXPECT_EQ(n.captured_at, "2024-05-01T08:00:00.000Z");
  // This comparison also depends on the dropped NaN: NaN does not equal itself, so a context that
  // kept one would differ even from its own copy.
  EXPECT_EQ(normalize_context(n), n);
}

TEST_F(ServiceTest, SavedCaptureBecomesAnItemWithItsIdAndReference) {
  auto id = core::new_uuid();
  ASSERT_TRUE(persist_registered(app, picture(id)));
  auto slot = state->lock_slot();
  EXPECT_TRUE(slot->pending.empty());
  // Presence is asserted first because operator[] below would insert an empty reference for a
  // missing id.
  ASSERT_TRUE(slot->references.contains(id));
  EXPECT_EQ(slot->references[id].library_root, slot->path);
  auto item = slot->library->get(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Screenshot");
  EXPECT_EQ(item->context.capture_mode, "unknown");
}

TEST_F(ServiceTest, FailedSaveStaysPendingAndRetryStoresItWithoutAnotherFailure) {
  auto holder = library::Library::open(data / "Library");  // another opener holds the library
  ASSERT_TRUE(holder);
  auto id = core::new_uuid();
  auto saving = begin_capture_png_save(app, {id, "", 8, 6, false}, png(), std::nullopt, "");
  EXPECT_TRUE(state->lock_slot()->pending.contains(id));  // registered before begin_save returned
  auto saved = saving.get();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "This library is already open in another process");
  EXPECT_TRUE(state->lock_slot()->pending.contains(id));
  EXPECT_FALSE(state->ready_for_update());
  // The check has two layers. The outer expected fails when the check itself could not be made;
  // inside it, an empty optional means that work is still running, and a number counts the unsaved
  // captures, here 1.
  auto check = steps::quit_check(app, false);
  ASSERT_TRUE(check && *check);
  EXPECT_EQ(**check, 1u);

  // Assigning an error destroys the library that `holder` kept open, so the retry can open it.
  holder = std::unexpected(library::not_found());
  EXPECT_TRUE(library_retry_saves(app));
  EXPECT_TRUE(state->lock_slot()->pending.empty());
  EXPECT_TRUE(state->ready_for_update());
  EXPECT_EQ(steps::quit_check(app, false).value(), std::optional<std::size_t>(0));
}

TEST_F(ServiceTest, RetryGoesInIdOrderAndListsOnlyTheFailures) {
  {
    // The retry works on this same slot, so the scope gives the lock up before it is called.
    auto slot = state->lock_slot();
    slot->pending["c0000000-0000-4000-8000-000000000000"] = picture("c0000000-0000-4000-8000-000000000000", 1);
    auto bad = picture("b0000000-0000-4000-8000-000000000000", 2);
    // Only b fails, and by id it lies between the other two. With a and c both stored, one failure
    // is shown not to end the retry.
    bad.png = std::make_shared<const std::string>("not a png");
    slot->pending[bad.item.id] = bad;
    slot->pending["a0000000-0000-4000-8000-000000000000"] = picture("a0000000-0000-4000-8000-000000000000", 3);
  }
  auto retried = library_retry_saves(app);
  ASSERT_FALSE(retried);
  // The message starts with the count, followed by a line that opens with the id of the failed
  // capture; a and c are absent from the count.
  EXPECT_TRUE(retried.error().starts_with("1 captures remain unsaved:\nb0000000-0000-4000-8000-000000000000: "))
      << retried.error();
  auto slot = state->lock_slot();
  ASSERT_EQ(slot->pending.size(), 1u);
  EXPECT_TRUE(slot->library->get("a0000000-0000-4000-8000-000000000000"));
  EXPECT_TRUE(slot->library->get("c0000000-0000-4000-8000-000000000000"));
}

TEST_F(ServiceTest, APictureStillEncodingIsRegisteredAtOnceAndStoredWithItsBytes) {
  std::promise<records::PendingPng::Result> encoder;
  // The save receives a shared future in place of the bytes. The promise stays with the test,
  // which thereby decides when the encoding ends.
  auto encoding = std::make_shared<const records::PendingPng>(encoder.get_future().share());
  auto id = core::new_uuid();
  auto saving = begin_capture_png_save(app, {id, "", 8, 6, false}, encoding, std::nullopt, "");
  EXPECT_TRUE(state->lock_slot()->pending.contains(id));
  // Nothing has fulfilled the promise yet, so the save cannot have finished after 50 ms.
  EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(state->ready_for_update());
  EXPECT_EQ(steps::quit_check(app, false).value(), std::nullopt);  // the quit waits

  // A retry meanwhile waits for the same encoder and stores the picture once; its own
  // save then finds it stored.
  auto retry = std::async(std::launch::async, [&] { return library_retry_saves(app); });
  // Makes it likely that the retry is already waiting when the bytes arrive, so that both saves
  // compete for the same picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto bytes = png(4);
  encoder.set_value(bytes);
  EXPECT_TRUE(retry.get());
  EXPECT_TRUE(saving.get());
  auto slot = state->lock_slot();
  EXPECT_TRUE(slot->pending.empty());
  auto item = slot->library->get(id);
  ASSERT_TRUE(item);
  // The asset hash is the SHA-256 of the PNG, so equality shows that the encoder's bytes were
  // stored unchanged.
  EXPECT_EQ(std::get<library::ImagePayload>(item->payload.value).asset.hash, core::sha256_hex(*bytes));
}

TEST_F(ServiceTest, APictureWhoseEncodeFailedLeavesNothingPendingOrLinked) {
  std::promise<records::PendingPng::Result> encoder;
  auto encoding = std::make_shared<const records::PendingPng>(encoder.get_future().share());
  auto id = core::new_uuid();
  auto saving = begin_capture_png_save(app, {id, "", 8, 6, false}, encoding, std::nullopt, "");
  // The encoder's text becomes the error of the save. No bytes will ever come, so unlike a capture
  // that the library could not take, this one leaves `pending`: a retry succeeds with nothing to
  // do and an update is not held up.
  encoder.set_value(std::unexpected(std::string("capture failed: out of memory")));
  EXPECT_EQ(saving.get(), SaveResult(std::unexpected(std::string("capture failed: out of memory"))));
  EXPECT_TRUE(library_retry_saves(app));
  EXPECT_TRUE(state->ready_for_update());
  auto slot = state->lock_slot();
  EXPECT_TRUE(slot->pending.empty());
  EXPECT_FALSE(slot->references.contains(id));
  // Nothing was stored, so the library may never have been opened; `slot->library` is tested
  // before it is used.
  EXPECT_FALSE(slot->library && slot->library->get(id));
}

TEST_F(ServiceTest, NewerRegistrationOfAnIdIsTheOneStored) {
  auto id = core::new_uuid();
  // The lock is kept for the whole test: persist_registered_pending is handed the slot itself,
  // while persist_registered takes the application.
  auto slot = state->lock_slot();
  slot->pending[id] = picture(id, 1);  // an earlier attempt that failed
  auto newer = picture(id, 2);
  // The capture passed in takes the place of the pending entry with the same id, so the hash found
  // in the library is that of seed 2 and not of seed 1.
  ASSERT_TRUE(persist_registered_pending(*slot, newer, nullptr));
  auto item = slot->library->get(id);
  ASSERT_TRUE(item);
  auto stored = std::get<library::ImagePayload>(item->payload.value).asset.hash;
  EXPECT_EQ(stored, core::sha256_hex(*newer.png));
}

TEST_F(ServiceTest, CaptureDiscardedBeforeItsSaveEndsInTrash) {
  auto id = core::new_uuid();
  auto slot = state->lock_slot();
  // A discard can come before there is an item to move to Trash, so the id is noted here. The save
  // still succeeds, and the item it stores already carries `trashed_at`.
  slot->discarded.insert(id);
  ASSERT_TRUE(persist_registered_pending(*slot, picture(id), nullptr));
  EXPECT_TRUE(slot->library->get(id)->trashed_at);
}

TEST_F(ServiceTest, HeldCapturesAreNotSavedUntilAskedAndDoNotBlockUpdates) {
  auto id = core::new_uuid();
  ASSERT_TRUE(steps::hold_until_edited(app, picture(id)));
  EXPECT_TRUE(is_held_capture(app, id));
  EXPECT_TRUE(state->ready_for_update());
  // A default HeldOutcome is the answer for as long as the capture is held and not saved.
  EXPECT_EQ(held_outcome(app, id).value(), HeldOutcome{});
  {
    auto slot = state->lock_slot();
    // Asking for the capture's library is what saves it. The held capture is stored first, the
    // callback then gets the library and the item id, and the id is no longer in `held`
    // afterwards.
    auto found = referenced_library(*slot, id, [](library::Library&, const std::string& item) {
      return std::expected<std::string, std::string>(item);
    });
    EXPECT_EQ(found, id);
    EXPECT_FALSE(slot->held.contains(id));
  }
  EXPECT_EQ(held_outcome(app, id).value(), (HeldOutcome{HeldOutcomeKind::saved, id}));
  EXPECT_FALSE(is_held_capture(app, id));
}

TEST_F(ServiceTest, CaptureOfAnEarlierLibraryIsFoundThereAfterARestore) {
  auto id = core::new_uuid();
  ASSERT_TRUE(persist_registered(app, picture(id)));
  // Copied now, because the restore below makes `slot->path` point to the restored library.
  fs::path old_root = state->lock_slot()->path;
  auto backup = data / "Backups" / "one";
  {
    auto slot = state->lock_slot();
    fs::create_directories(backup.parent_path());
    auto copied = slot->library->backup(backup);
    ASSERT_TRUE(copied) << copied.error().message;
  }
  // Only the parent is created; the target folder itself does not exist when the restore starts.
  fs::create_directories(data / "Restored");
  auto restored = restore_task(app, backup, data / "Restored" / "Quorbit-library-1");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->starts_with("Restored 1 items to ")) << *restored;
  auto slot = state->lock_slot();
  EXPECT_NE(slot->path, old_root);
  // The restored library holds its own copy of the item, yet the reference still names the old
  // root. The outcome is therefore `unavailable`, while referenced_library goes to the old library
  // and hands that one to the callback.
  EXPECT_EQ(held_outcome_in(*slot, id).kind, HeldOutcomeKind::unavailable);
  auto root = referenced_library(*slot, id, [](library::Library& l, const std::string&) {
    return std::expected<std::string, std::string>(l.root().string());
  });
  EXPECT_EQ(root, old_root.string());
  // With the old folder moved away the lookup fails; it does not turn to the copy in the restored
  // library.
  fs::rename(old_root, data / "Unplugged");
  auto gone = referenced_library(*slot, id, [](library::Library&, const std::string& item) {
    return std::expected<std::string, std::string>(item);
  });
  EXPECT_EQ(gone.error(), "The original library is unavailable. Reconnect its drive before saving.");
  // An empty callback is enough here, since an id without a reference is refused before there is a
  // library to pass on.
  EXPECT_EQ(referenced_library(*slot, "unknown", {}).error(), "This capture is no longer linked to its library.");
}

TEST_F(ServiceTest, SaveCaptureRefusesDataThatIsNotAPngDataUrl) {
  // Two checks follow each other: the address must announce a PNG, then its data must decode.
  // "***" is not base64, so it passes the first and fails the second.
  EXPECT_EQ(save_capture(app, {"x", "data:image/jpeg;base64,AAAA", 1, 1, false}, std::nullopt, "").error(),
            "The library capture must be PNG.");
  EXPECT_EQ(save_capture(app, {"x", "data:image/png;base64,***", 1, 1, false}, std::nullopt, "").error(),
            "The capture could not be decoded for the library.");
  auto id = core::new_uuid();
  EXPECT_TRUE(
      save_capture(app, {id, "data:image/png;base64," + core::base64_encode(*png()), 8, 6, false}, std::nullopt, ""));
}

TEST_F(ServiceTest, QuitCheckWaitsForRunningWorkUntilPatienceRunsOut) {
  auto busy = state->count_busy();
  // With `false`, running work gives no count and the quit has to wait. With `true` the wait is
  // over, and the same state is answered with the number of unsaved captures, 0, although work is
  // still running.
  EXPECT_EQ(steps::quit_check(app, false).value(), std::nullopt);
  EXPECT_EQ(steps::quit_check(app, true).value(), std::optional<std::size_t>(0));
  EXPECT_EQ(unsaved_captures_message(1),
            "1 captures have not been saved to the library. Retry saving or keep Quorbit open to export them. Quit "
            "anyway and captures that have not been saved or exported are lost.");
}

}  // namespace
}  // namespace quorbit::desktop::library_service
