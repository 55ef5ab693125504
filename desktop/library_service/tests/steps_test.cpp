// The library's blocking steps over a real library service state: holding and
// forgetting captures, the quit check, the editors of an item and a broken slot; the
// reads of a picture for an editor with their sentences, and the restore's two folder
// choices.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ids/ids.h"
#include "desktop/dispatch/chooser.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/steps.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/records/editor_capture.h"
#include "library/tests/png_fixture.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::library_service::steps {
namespace {

using test_support::wait_until;

using dispatch::Chooser;
using dispatch::ChooserRequest;
using library_service::CaptureReference;
using library_service::PendingCapture;
using LibrarySteps = library_service::testing::ServiceTest;

// Runs the step functions against the fixture's app and state, then looks into the slot under its
// lock to see what they left there. Results are compared whole, both the values and the exact
// error sentences. picture() builds a pending capture from a seed, so two captures with one id can
// be told apart by their PNG bytes. The folder choice test needs no library state: it drives
// restore_folders with a fake chooser.
PendingCapture picture(const std::string& id, int seed) {
  return library_service::image_pending(records::EditorCapture{id, "", 8, 6, false},
                                        std::make_shared<const std::string>(library::testing::make_png(8, 6, seed)),
                                        std::nullopt, "");
}

TEST_F(LibrarySteps, HoldingTwiceKeepsTheSecondAndForgettingDropsItUnsaved) {
  auto id = core::new_uuid();
  auto first = picture(id, 1), second = picture(id, 2);
  ASSERT_TRUE(hold_until_edited(app, first));
  ASSERT_TRUE(hold_until_edited(app, second));
  {
    // The lock lives only in this block. It must be gone before the polling below, which locks the
    // slot again.
    auto slot = state->lock_slot();
    ASSERT_EQ(slot->held.size(), 1u);
    EXPECT_EQ(*slot->held.at(id).png, *second.png);
    EXPECT_TRUE(slot->pending.empty());  // held captures are not saves
  }
  forget_held_capture(app, core::new_uuid());  // not held: nothing happens
  forget_held_capture(app, id);
  EXPECT_TRUE(wait_until([&] { return state->lock_slot()->held.empty(); }));
  // The slot may have no library open. That also counts as "not stored", so the pointer is tested
  // before get is called.
  EXPECT_FALSE(state->lock_slot()->library && state->lock_slot()->library->get(id));
}

TEST_F(LibrarySteps, EditorItemsAreThoseOfTheActiveLibraryWithTheSameId) {
  auto item = core::new_uuid();
  fs::path active;
  {
    auto slot = state->lock_slot();
    // A match needs both the library path and the item id: a and b agree on both, c differs in the
    // library, d in the item.
    active = slot->path;
    slot->editor_items["a"] = CaptureReference{active, item};
    slot->editor_items["b"] = CaptureReference{active, item};  // a second editor on it
    slot->editor_items["c"] = CaptureReference{data / "Other Library", item};
    slot->editor_items["d"] = CaptureReference{active, core::new_uuid()};
  }
  auto found = editor_items_of_item(app, item);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<std::string>{"a", "b"}));
  // An id that no editor shows gives an empty list, not an error.
  EXPECT_EQ(editor_items_of_item(app, "unknown").value(), std::vector<std::string>{});
}

TEST_F(LibrarySteps, ABrokenSlotRefusesTheSlotStepsButStillForgets) {
  auto id = core::new_uuid();
  // The capture is held before the slot is broken, because a broken slot refuses new ones and
  // there would be nothing left to forget.
  ASSERT_TRUE(hold_until_edited(app, picture(id, 1)));
  state->lock_slot().poison();
  constexpr std::string_view unavailable = "The library worker is unavailable.";
  EXPECT_EQ(hold_until_edited(app, picture(core::new_uuid(), 2)).error(), unavailable);
  EXPECT_EQ(quit_check(app, false).error(), unavailable);  // never "0 unsaved"
  EXPECT_EQ(editor_items_of_item(app, id).error(), unavailable);
  forget_held_capture(app, id);
  EXPECT_TRUE(wait_until([&] { return state->lock_slot()->held.empty(); }));
}

TEST_F(LibrarySteps, QuitCheckCountsPendingCapturesOnceNoWorkRuns) {
  {
    auto slot = state->lock_slot();
    // The entries go straight into the map, so no save is started that could remove them or count
    // as work before the first check.
    slot->pending["x"] = picture("x", 1);
    slot->pending["y"] = picture("y", 2);
  }
  EXPECT_EQ(quit_check(app, false).value(), std::optional<std::size_t>(2));
  auto busy = state->count_busy();
  // An empty optional means work is still running, which differs from a count of 0. Passing true
  // skips that test and gives the count at once.
  EXPECT_EQ(quit_check(app, false).value(), std::nullopt);
  EXPECT_EQ(quit_check(app, true).value(), std::optional<std::size_t>(2));
}

TEST_F(LibrarySteps, ReadStepsAnswerDataUrlsOrTheirSentences) {
  auto png = library::testing::make_png(4, 3);
  write(data / "a.png", png);
  auto url = "data:image/png;base64," + core::base64_encode(png);
  EXPECT_EQ(read_image_for_item(data / "a.png"), url);
  EXPECT_EQ(read_unedited_image(data / "a.png"), url);

  auto missing = data / "missing.png";
  EXPECT_EQ(read_image_for_item(missing).error(), "The original is unavailable: No such file or directory");
  EXPECT_EQ(read_unedited_image(missing).error(), "The original image is unavailable: No such file or directory");
  // The name ends in .png but the bytes are text, so this passes only if the contents are checked
  // and not the extension.
  write(data / "notes.png", "just text");
  EXPECT_EQ(read_unedited_image(data / "notes.png").error(),
            "The original image is unavailable: the file is not a PNG image.");
}

TEST_F(LibrarySteps, OpenedEditsNeedTheirPicture) {
  write(data / "base.png", library::testing::make_png(2, 2));
  core::json::Value document{{"annotations", core::json::Value::array()}};
  auto edits = opened_edits(data / "base.png", "cap-1", document);
  ASSERT_TRUE(edits);
  EXPECT_EQ(edits->capture_id, "cap-1");
  EXPECT_TRUE(edits->base_data_url.starts_with("data:image/png;base64,"));
  // An unreadable picture is an error: answering "no edits" would let a save drop them.
  auto lost = opened_edits(data / "gone.png", "cap-1", document);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "The picture beneath the edits is unavailable: No such file or directory");
}

TEST(RestoreFolders, CancellingEitherChooserAnswersNothing) {
  std::vector<std::string> titles;
  int answered = 0;
  // The number of the chooser call that cancels. Calls count from 1, so 0 cancels none.
  int cancel_at = 0;
  dispatch::Chooser choose = [&](const ChooserRequest& r) -> dispatch::StepResult<std::optional<fs::path>> {
    titles.push_back(r.title);
    EXPECT_TRUE(r.folders);
    EXPECT_EQ(r.parent_label, "library");
    if (++answered == cancel_at) return std::nullopt;
    return std::optional<fs::path>("/chosen/" + std::to_string(answered));
  };
  // The first chooser answers /chosen/1 and the second cancels. The result is a success holding an
  // empty optional, so a cancel is not reported as an error.
  cancel_at = 2;
  auto cancelled = restore_folders(choose, "library");
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  // Two titles in this order show that the backup is asked for first and that the cancel came from
  // the second chooser.
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Choose a completed Quorbit backup", "Choose where to restore a new library"}));

  // Without this reset the next run would go on counting and answer /chosen/3 and /chosen/4.
  answered = 0;
  cancel_at = 0;
  auto both = restore_folders(choose, "library");
  ASSERT_TRUE(both && *both);
  EXPECT_EQ((*both)->backup, "/chosen/1");
  EXPECT_EQ((*both)->destination, "/chosen/2");
}

}  // namespace
}  // namespace quorbit::desktop::library_service::steps
