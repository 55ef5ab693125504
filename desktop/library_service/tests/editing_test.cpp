// Editor saves and library items opened again: the picture becomes a new revision, the
// annotations are kept (or the user is warned they were not), page pictures are checked
// from their header, trashed items are refused, and discards reach Trash from every
// place a capture can be.
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "desktop/capture/editor_saving.h"
#include "desktop/library_service/file_names.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_service/trash.h"
#include "desktop/library_window/opening.h"

namespace quorbit::desktop::library_service {
namespace {

using capture::EditsBase;
using capture::PreviewVersion;
using testing::ServiceTest;

// Encodes whatever bytes it gets, so a damaged PNG still yields a well-formed URL and the refusal
// must come from the picture itself.
std::string url_of(const std::string& png) { return "data:image/png;base64," + core::base64_encode(png); }

// Equal seeds are relied on to give equal bytes, so a test can rebuild a picture and compare its
// hash. The default seed 0 matches the base that edits_of claims.
PendingCapture picture(const std::string& id, int seed = 0) {
  auto png = std::make_shared<const std::string>(library::testing::make_png(8, 6, seed));
  return image_pending(records::EditorCapture{id, url_of(*png), 8, 6, false}, png, std::nullopt, "");
}

// Edits of a capture opened with the picture of seed 0, saved as the picture of seed 1.
capture::UnsavedEdits edits_of(const std::string& id, std::optional<capture::PreviewEdits> annotations) {
  capture::UnsavedEdits edits;
  edits.capture_id = id;
  // The picture the editor says it started from. A save is refused unless it equals the item's
  // current one, so these edits fit items stored with seed 0.
  edits.data_url = url_of(library::testing::make_png(8, 6, 0));
  edits.version = PreviewVersion::edited(url_of(library::testing::make_png(8, 6, 1)));
  edits.edits = std::move(annotations);
  return edits;
}

// Both helpers lock the slot themselves, so the tests call them only while not holding it.
struct Editing : ServiceTest {
  std::string stored(int seed = 0) {
    auto id = core::new_uuid();
    auto slot = state->lock_slot();
    // EXPECT, not ASSERT: ASSERT returns from the function without a value, which does not compile
    // in one that returns a string.
    EXPECT_TRUE(persist_registered_pending(*slot, picture(id, seed), nullptr));
    return id;
  }
  std::string current_hash(const std::string& id) {
    auto item = state->lock_slot()->library->get(id);
    // std::get throws if the item is not an image, which fails the test.
    return std::get<library::ImagePayload>(item->payload.value).asset.hash;
  }
};

TEST_F(Editing, HeldCaptureIsStoredThenGetsTheEditedPictureAndItsAnnotations) {
  auto id = core::new_uuid();
  // The temporary lock ends with this statement, leaving the slot free for save_editor_edits.
  state->lock_slot()->held[id] = picture(id);
  auto saved = save_editor_edits(app, edits_of(id, capture::PreviewEdits{EditsBase{}, {{"shapes", 2}}}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->was_held);
  EXPECT_FALSE(saved->warning);
  auto slot = state->lock_slot();
  EXPECT_FALSE(slot->held.contains(id));
  auto item = slot->library->get(id);
  // The hash is that of seed 1, although the held capture carried seed 0: one save both stored the
  // item and replaced its picture.
  EXPECT_EQ(std::get<library::ImagePayload>(item->payload.value).asset.hash,
            core::sha256_hex(library::testing::make_png(8, 6, 1)));
  auto kept = slot->library->image_edits(id);
  // The outer test is for a failed read, the inner one for an item without edits.
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->document, (core::json::Value{{"shapes", 2}}));
  // A count left behind here would make quit_check answer none until its patience is over.
  EXPECT_EQ(state->busy(), 0u);
}

TEST_F(Editing, AnnotationsThatCannotBeKeptLeaveThePictureSavedAndAWarning) {
  auto id = stored();
  {
    auto slot = state->lock_slot();
    // These older annotations belong to the seed 0 picture, which the save below replaces. The
    // enclosing block frees the slot before that save.
    ASSERT_TRUE(slot->library->set_image_edits(id, library::testing::make_png(8, 6, 0), core::json::Value{{"old", 1}}));
  }
  ::testing::internal::CaptureStderr();
  // The edits claim to build on edits opened earlier, but this editor opened none, so keeping them
  // fails after the picture itself has been accepted.
  auto saved = save_editor_edits(app, edits_of(id, capture::PreviewEdits{{EditsBase::Kind::opened_edits, {}}, {}}));
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->warning,
            "The picture was saved, but its annotations could not be kept for later editing: The editor opened no "
            "edits.");
  EXPECT_NE(err.find("Could not keep the edits with the image: The editor opened no edits."), std::string::npos);
  EXPECT_EQ(current_hash(id), core::sha256_hex(library::testing::make_png(8, 6, 1)));
  EXPECT_FALSE(state->lock_slot()->library->image_edits(id).value());  // stale edits never come back
}

TEST_F(Editing, PicturesThatAreNotUsablePngsWriteNothing) {
  auto id = stored();
  auto before = current_hash(id);
  // A header that promises 100,000 × 100,000 pixels is refused before anything is decoded.
  std::string bomb = library::testing::make_png(8, 6, 1);
  // A PNG's width sits at bytes 16 to 19, after the 8-byte signature and the chunk's 4-byte length
  // and 4-byte type, high byte first: 0x000186A0 is 100,000. The height follows in bytes 20 to 23.
  bomb[16] = 0, bomb[17] = 1, bomb[18] = char(0x86), bomb[19] = char(0xA0);
  bomb[20] = 0, bomb[21] = 1, bomb[22] = char(0x86), bomb[23] = char(0xA0);
  struct Case {
    std::string url;
    std::string error;
  };
  // The cases fail at different stages: the media type, the size in the header, then the content.
  // Cutting at 40 bytes keeps the signature and the whole header chunk (8 + 25 = 33), so the 8 × 6
  // size is still readable but the picture data is not.
  for (const auto& [url, error] : std::vector<Case>{
           {"data:image/jpeg;base64,/9j/4AAQ", "The exported image must be a PNG."},
           {url_of(bomb), "The image dimensions are invalid."},
           {url_of(library::testing::make_png(8, 6, 1).substr(0, 40)), "The exported image is not a valid PNG."},
       }) {
    auto edits = edits_of(id, std::nullopt);
    edits.version = PreviewVersion::edited(url);
    EXPECT_EQ(save_editor_edits(app, edits).error(), error);
  }
  // Here the new picture is good and only the base is wrong: seed 7 against the stored seed 0.
  auto stale = edits_of(id, std::nullopt);
  stale.data_url = url_of(library::testing::make_png(8, 6, 7));  // not the item's current picture
  EXPECT_EQ(save_editor_edits(app, stale).error(), "The item changed. Reload its latest information before editing");
  // Checked after all four refusals, so a write by any one of them would show.
  EXPECT_EQ(current_hash(id), before);
  EXPECT_EQ(save_editor_edits(app, edits_of(core::new_uuid(), std::nullopt)).error(),
            "This capture is no longer linked to its library.");
}

TEST_F(Editing, OpeningLinksANewCaptureEachTimeAndRefusesTrashedItems) {
  auto id = stored();
  auto slot = state->lock_slot();
  // The base beneath the edits is seed 3, unlike the item's own seed 0.
  ASSERT_TRUE(slot->library->set_image_edits(id, library::testing::make_png(8, 6, 3), core::json::Value{{"a", 1}}));
  auto first = prepare_open_item(*slot, id);
  auto second = prepare_open_item(*slot, id);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->capture_id, second->capture_id);
  // operator[] adds an empty reference when the id is missing; its item id would not match, so the
  // check still fails.
  EXPECT_EQ(slot->references[first->capture_id].item_id, id);
  EXPECT_EQ(slot->references[second->capture_id].item_id, id);
  ASSERT_TRUE(first->picture && first->edits);
  EXPECT_TRUE(fs::is_regular_file(*first->picture));
  EXPECT_EQ(first->edits->document, (core::json::Value{{"a", 1}}));

  // Fetched afresh because set_trashed is given the item's present revision id.
  auto item = slot->library->get(id);
  ASSERT_TRUE(slot->library->set_trashed(id, item->revision_id, true));
  // Counted after both openings, so that the refused one can be shown to add no reference.
  auto references = slot->references.size();
  EXPECT_EQ(prepare_open_item(*slot, id).error(), "Restore this item from Trash before opening it.");
  EXPECT_EQ(slot->references.size(), references);
}

TEST(ColorBytes, LeadingHashesAndPlusAreReadAndBadValuesRefused) {
  using Bytes = std::array<std::uint8_t, 3>;
  EXPECT_EQ(color_bytes("#00ff7f").value(), (Bytes{0, 255, 127}));
  EXPECT_EQ(color_bytes("###00FF7F").value(), (Bytes{0, 255, 127}));
  // 1E, 90 and FF are 30, 144 and 255; the plus sign after the hash is skipped.
  EXPECT_EQ(color_bytes("#+1E90FF").value(), (Bytes{30, 144, 255}));
  // Besides empty text, a non-hex letter and a minus sign, this covers overflow: 1ffffffff needs
  // 33 bits.
  for (std::string_view bad : {"", "#", "#12345g", "#1ffffffff", "#-1"})
    EXPECT_EQ(color_bytes(bad).error(), "This color is invalid.") << bad;
}

TEST_F(Editing, DiscardsReachTrashFromEveryPlace) {
  auto id = stored();
  auto slot = state->lock_slot();
  // Held: dropped, and a second discard finds nothing.
  auto held = core::new_uuid();
  // Placed in held only, so the library has no item to move to Trash, and the lookup below finds
  // none.
  slot->held[held] = picture(held);
  EXPECT_TRUE(trash_referenced_capture(*slot, held));
  EXPECT_EQ(trash_referenced_capture(*slot, held).error(), "This capture is no longer linked to its library.");
  EXPECT_EQ(slot->library->get(held).error().message, library::not_found().message);

  // Stored: moved to Trash once; a second discard writes no revision.
  ASSERT_TRUE(trash_referenced_capture(*slot, id));
  auto trashed = slot->library->get(id);
  ASSERT_TRUE(trashed->trashed_at);
  ASSERT_TRUE(trash_referenced_capture(*slot, id));
  // An unchanged revision id shows that the repeated discard succeeded without touching the item.
  EXPECT_EQ(slot->library->get(id)->revision_id, trashed->revision_id);

  // Stored in a library whose drive is gone.
  auto away = core::new_uuid();
  // No folder of this name is created, so the reference points to a library root that does not
  // exist.
  slot->references[away] = CaptureReference{data / "Unplugged", away};
  EXPECT_EQ(trash_referenced_capture(*slot, away).error(),
            "The capture's original library is unavailable. Reconnect its drive before discarding it.");
}

TEST_F(Editing, PendingCaptureDiscardedWhileTheLibraryIsLockedGoesToTrashOnItsRetry) {
  auto holder = library::Library::open(data / "Library");  // another process holds it
  ASSERT_TRUE(holder);
  auto id = core::new_uuid();
  state->lock_slot()->pending[id] = picture(id);
  auto refused = trash_capture(app, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This library is already open in another process");
  // The refused discard must not lose the capture: it stays pending, and the wish to trash it has
  // to survive until the retry, which is given no id.
  EXPECT_TRUE(state->lock_slot()->pending.contains(id));

  // Assigning an error destroys the Library inside holder and so releases its lock; otherwise the
  // retry would meet the same refusal.
  holder = std::unexpected(library::not_found());
  EXPECT_TRUE(library_retry_saves(app));
  auto slot = state->lock_slot();
  EXPECT_TRUE(slot->pending.empty());
  // The item is still found by id: Trash marks it with a time and does not remove it.
  EXPECT_TRUE(slot->library->get(id)->trashed_at);
}

TEST_F(Editing, CaptureFileNamesComeFromTheHeldTitleOrTheStoredItem) {
  auto held = core::new_uuid();
  state->lock_slot()->held[held] = picture(held);
  auto name = capture_file_name(app, held, "png");
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->starts_with("Screenshot ") && name->ends_with(".png")) << *name;
  auto id = stored();
  // A stored capture has the same id as its item, so both functions must give one name.
  EXPECT_EQ(capture_file_name(app, id, "png"), default_file_name(app, id, "png"));
  // With the held entry erased, only this reference is left, and it names a library other than the
  // active one, so there is no name to give.
  state->lock_slot()->references[held] = CaptureReference{data / "Other", held};
  state->lock_slot()->held.erase(held);
  EXPECT_EQ(capture_file_name(app, held, "png"), std::nullopt);
  EXPECT_EQ(capture_file_name(app, "unknown", "png"), std::nullopt);
}

}  // namespace
}  // namespace quorbit::desktop::library_service
