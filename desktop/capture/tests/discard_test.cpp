// Discarding an editor's capture (the question, Cancel, a Trash move that fails), images
// imported from outside (refused from their header before anything is registered, or an
// "imported" item and an editor) and showing the editor's capture in the library window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ids/ids.h"
#include "desktop/capture/discard.h"
#include "desktop/capture/editors.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/library_window/opening.h"
#include "library/tests/png_fixture.h"

namespace quorbit::desktop::capture {
namespace {

using testing::CaptureApp;

// Takes captures through opening, import, discard and reveal, and checks the editor registry, the
// windows and the library after each. Pictures go in as PNG data URLs, either complete or cut down
// to a header. The dialogs are answered from a file named by an environment variable, so the
// answers have to be written before the call that asks. What a dialog said is read back from
// stderr, and the tests call settle() before they look at a window that a discard may close.
std::string data_url(const std::string& png) { return "data:image/png;base64," + core::base64_encode(png); }

// A PNG whose header declares a size and that holds nothing else.
std::string header_only(std::uint32_t width, std::uint32_t height) {
  // The signature has no zero byte, so the plain literal is copied whole.
  std::string png = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the leading zero bytes, at which a plain literal would end. The 8
  // bytes are the chunk's length, 13, and its four-letter type.
  png += std::string("\0\0\0\x0dIHDR", 8);
  // Writes each value as four bytes, highest first, as PNG requires: 20000 is 0x4E20 and becomes
  // 00 00 4E 20.
  for (auto v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(char((v >> shift) & 0xff));
  // Completes the 13 bytes announced above: 4 for the width, 4 for the height and these 5. The
  // length is given because of the zeros among them.
  png += std::string("\x08\x00\x00\x00\x00", 5);
  // Fills the place of the chunk's checksum without computing one, so the size refusals expected
  // below cannot depend on a correct checksum.
  png += std::string(4, '\0');
  return png;
}

struct Discard : CaptureApp {
  void TearDown() override {
    // The environment belongs to the whole process; left set, it would still point later tests at
    // this test's answers.
    unsetenv("QUORBIT_DIALOG_ANSWERS");
    CaptureApp::TearDown();
  }
  // The headless dialogs take these answers, one line per dialog.
  void answer_dialogs(const std::string& lines) {
    // The stream closes at the end of the statement, before the variable names the file. A second
    // call replaces the earlier answers.
    std::ofstream(dir / "answers") << lines;
    setenv("QUORBIT_DIALOG_ANSWERS", (dir / "answers").c_str(), 1);
  }
  // Gives the editor a capture with a fresh id directly, without going through the import. The
  // failing Trash move starts from such a capture.
  records::EditorCapture open_editor() {
    records::EditorCapture c{core::new_uuid(), data_url(library::testing::make_png(30, 20)), 30, 20, false};
    EXPECT_TRUE(set_editor_capture_with_edits(h, c, std::nullopt));
    return c;
  }
  // Adds the waiting captures to the stored ones, so zero means that nothing was even queued. The
  // lock ends with the call.
  std::size_t stored_items() {
    auto slot = h.state<library_service::LibraryState>().lock_slot();
    return slot->references.size() + slot->pending.size();
  }
};

TEST(DiscardDescription, SaysWhatIsLostAndWhereThePictureStays) {
  const std::string trash = "The original can be restored from the library’s Trash.";
  struct Case {
    std::uint64_t count;
    bool cropped, held;
    std::string message;
  };
  // The cases cover the plural at 3, the singular at 1, and a count of 0, which drops the
  // annotations from the sentence. A held picture gets the clipboard history sentence in place of
  // the one about the Trash.
  const std::vector<Case> cases = {
      {3, true, false, "Your 3 unsaved annotations and crop will be lost. " + trash},
      {1, false, false, "Your 1 unsaved annotation will be lost. " + trash},
      {0, true, false, "Your unsaved crop will be lost. " + trash},
      {0, false, true, "The picture stays in your clipboard history."},
      {0, false, false, trash},
  };
  for (const auto& c : cases) EXPECT_EQ(discard_description(c.count, c.cropped, c.held), c.message);
}

TEST_F(Discard, OnlyEditorsMayDiscardAndCancelChangesNothing) {
  // The label begins with "editor" and is still refused, so a bare prefix match would not be
  // enough.
  EXPECT_EQ(discard_capture(h, "editorial", 0, false).error(), "This window is not an editor.");
  auto c = open_editor();
  answer_dialogs("cancel\n");
  ::testing::internal::CaptureStderr();
  // Cancel is a successful call that answers false; an error is kept for a discard that could not
  // be carried out.
  EXPECT_FALSE(discard_capture(h, "editor", 2, true).value());
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // The headless dialogs write themselves to stderr, which shows both the question and the window
  // it belongs to.
  EXPECT_NE(lines.find("Dialog confirm \"Move this screenshot to Trash?\" for editor"), std::string::npos) << lines;
  settle();
  EXPECT_TRUE(h.window("editor"));
  EXPECT_EQ(registry().entry("editor")->capture.id, c.id);
  EXPECT_FALSE(registry().entry("editor")->discarded);
}

TEST_F(Discard, AFailedTrashMoveIsShownAsACaptureErrorAndTheEditorStays) {
  auto c = open_editor();
  // Two dialogs follow each other: the first ok confirms the discard, the second closes the
  // message about the failure.
  answer_dialogs("ok\nok\n");
  ::testing::internal::CaptureStderr();
  auto done = discard_capture(h, "editor", 0, false);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(done);
  // The title tells the two reports apart. "Capture not saved" belongs to an import the library
  // could not store and must not appear here.
  EXPECT_NE(lines.find("Dialog message \"Quorbit capture\""), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Capture not saved"), std::string::npos) << lines;
  settle();
  EXPECT_TRUE(h.window("editor"));
  EXPECT_FALSE(registry().entry("editor")->discarded);
}

TEST_F(Discard, AConfirmedDiscardMovesTheCaptureToTheLibrarysTrash) {
  // The import stores the picture, so this discard has a library item to move, unlike one begun
  // with open_editor().
  ASSERT_TRUE(open_imported_image(h, data_url(library::testing::make_png(20, 20))));
  // Read before the discard, because the editor is closed afterwards.
  const auto id = registry().entry("editor")->capture.id;
  answer_dialogs("ok\n");
  EXPECT_TRUE(discard_capture(h, "editor", 1, false).value());
  settle();
  EXPECT_FALSE(h.window("editor"));
  auto slot = h.state<library_service::LibraryState>().lock_slot();
  auto item = slot->library->get(id);
  ASSERT_TRUE(item) << item.error().message;
  // The item can still be found under its id; the time set here is what marks it as trashed.
  EXPECT_TRUE(item->trashed_at);
}

TEST_F(Discard, AnEmptyEditorClosesWhenConfirmed) {
  // Only the window exists, with no capture behind it, and the discard still asks before closing
  // it.
  ASSERT_TRUE(h.create_window({.label = "editor", .url = "index.html?surface=editor"}));
  answer_dialogs("ok\n");
  EXPECT_TRUE(discard_capture(h, "editor", 0, false).value());
  settle();
  EXPECT_FALSE(h.window("editor"));
}

TEST_F(Discard, ImportsAreRefusedFromTheirHeaderBeforeAnythingIsRegistered) {
  // The cases get further one by one: the URL's type, the signature, a missing header, a zero
  // width, too large a size (20000 by 10001 is 200,010,000 pixels), and last a sound size without
  // image data.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"data:image/jpeg;base64,/9j/4AAQ", "The exported image must be a PNG."},
      {data_url("\xFF\xD8\xFF\xE0 a JPEG under the PNG type"), "The exported image is not a valid PNG."},
      {data_url(std::string("\x89PNG\r\n\x1a\n", 8)), "The image has no dimensions."},
      {data_url(header_only(0, 10)), "The image has no dimensions."},
      {data_url(header_only(20000, 10001)), "Image exceeds the supported size"},
      {data_url(header_only(20, 10)), "Invalid PNG"},  // no image data
  };
  for (const auto& [url, sentence] : refused) {
    auto done = open_imported_image(h, url);
    ASSERT_FALSE(done) << sentence;
    // Only the beginning is compared, because an error may go on with details: for "Invalid PNG"
    // the first 11 characters count.
    EXPECT_EQ(done.error().substr(0, sentence.size()), sentence);
  }
  // Checked once after the loop, so a trace left by any of the refused images would show.
  EXPECT_EQ(stored_items(), 0u);
  EXPECT_TRUE(registry().labels().empty());
}

TEST_F(Discard, AValidImportBecomesAnImportedItemAndAnEditor) {
  const std::string png = library::testing::make_png(40, 30);
  ASSERT_TRUE(open_imported_image(h, data_url(png)));
  auto entry = registry().entry("editor");
  ASSERT_TRUE(entry);
  // The URL carries no size of its own; the 40 comes from the picture.
  EXPECT_EQ(entry->capture.width, 40u);
  EXPECT_FALSE(entry->capture.is_full_page);
  auto slot = h.state<library_service::LibraryState>().lock_slot();
  auto item = slot->library->get(entry->capture.id);
  ASSERT_TRUE(item) << item.error().message;
  EXPECT_EQ(item->context.capture_mode, "imported");
}

// The library cannot store it: the capture is held (the report offers a retry), the
// editor opens, and the answer says the picture is not in the library.
TEST_F(Discard, AnImportTheLibraryCannotStoreOpensAndAnswersThatItIsNotSaved) {
  // The folder has to go first, since a file cannot be written under the name of an existing
  // directory. With a plain file in its place, nothing can be stored below that path.
  std::filesystem::remove_all(dir / "data");
  std::ofstream(dir / "data") << "a file where the library's folder goes";
  answer_dialogs("cancel\n");
  ::testing::internal::CaptureStderr();
  auto done = open_imported_image(h, data_url(library::testing::make_png(20, 20)));
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // The call answers with an error although the editor did open, so a caller cannot take an error
  // to mean that nothing happened.
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("The capture is open, but it has not been saved to the library: "))
      << done.error();
  EXPECT_NE(lines.find("Capture not saved"), std::string::npos) << lines;
  auto entry = registry().entry("editor");
  ASSERT_TRUE(entry);
  // Either place will do, as long as the capture is kept. The held check comes first and has
  // returned before the slot is locked for the second one.
  EXPECT_TRUE(library_service::is_held_capture(h, entry->capture.id) ||
              h.state<library_service::LibraryState>().lock_slot()->pending.contains(entry->capture.id));
}

TEST_F(Discard, ShowInLibraryRevealsTheEditorsCapture) {
  ASSERT_TRUE(h.create_window({.label = "editor", .url = "index.html?surface=editor"}));
  EXPECT_EQ(library_window::editor_show_in_library(h, "editor").error(), "This editor has no screenshot.");
  // The import lands in the empty editor created above: the capture is found under the same label,
  // "editor".
  ASSERT_TRUE(open_imported_image(h, data_url(library::testing::make_png(20, 20))));
  auto id = registry().entry("editor")->capture.id;
  ASSERT_TRUE(library_window::editor_show_in_library(h, "editor"));
  // The reveal is handed over as a request in the search state; take() fetches it, and both its
  // kind and its id have to match.
  auto request = h.state<library_search::LibrarySearchState>().take();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, (records::LibraryRequest{records::LibraryRequest::Kind::reveal, id}));
}

}  // namespace
}  // namespace quorbit::desktop::capture
