// The captured-text editor with the headless shell and platform: opened from its card's
// Edit, its revisions, saving, closing (destroyed after a save, parked otherwise) and
// coming back from the card with the edited text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/ids/ids.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/preview/actions.h"
#include "desktop/text_capture/text_capture.h"
#include "desktop/text_capture/validate.h"

namespace quorbit::desktop::text_capture {
namespace {

namespace fs = std::filesystem;

struct TextEditors : capture::testing::CaptureApp {
  std::string id = core::new_uuid();

  // Shows the text card and presses its Edit; the editor window's label.
  std::string opened(const std::string& text) {
    EXPECT_TRUE(preview::show_text(h, id, text));
    settle();
    auto card = card_of(id);
    EXPECT_TRUE(card);
    auto edited = preview::perform(h, card->label, id, records::PreviewAction::edit);
    EXPECT_TRUE(edited) << edited.error();
    settle();
    return editor_label();
  }
  std::string editor_label() {
    std::lock_guard lock(h.state<TextCaptureState>().mutex);
    for (const auto& [label, editor] : h.state<TextCaptureState>().editors)
      if (editor.id == id) return label;
    return "";
  }
  std::string text_of(const std::string& label) {
    auto snapshot = get_text_capture(h, label);
    return snapshot ? (*snapshot)["text"].get<std::string>() : snapshot.error();
  }
  std::string card_text() {
    auto card = card_of(id);
    if (!card || !card->content.as_text()) return "<no card>";
    return card->content.as_text()->text;
  }
};

TEST_F(TextEditors, EditOpensAWindowOfItsOwnAndAStaleRevisionChangesNothing) {
  std::string label = opened("first words");
  ASSERT_TRUE(label.starts_with("text-editor-"));
  EXPECT_TRUE(core::is_canonical_uuid(label.substr(12)));
  auto window = h.window(label);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->spec.url, "index.html?surface=text-editor&id=" + id);
  EXPECT_EQ(window->spec.title, "Captured Text — Quorbit");
  auto snapshot = get_text_capture(h, label);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->dump(), core::json::Value({{"id", id}, {"text", "first words"}, {"revision", 0}}).dump());

  ASSERT_TRUE(update_text_capture(h, label, "second words", 2));
  EXPECT_EQ(card_text(), "second words");  // the card follows at once
  for (std::uint64_t stale : {2u, 1u}) ASSERT_TRUE(update_text_capture(h, label, "stale", stale));
  EXPECT_EQ(text_of(label), "second words");
  EXPECT_EQ(update_text_capture(h, label, std::string(records::max_text_bytes + 1, 'x'), 1).error(),
            records::text_too_large);
  EXPECT_EQ(get_text_capture(h, "text-editor-gone").error(), "This text editor is no longer available.");
}

TEST_F(TextEditors, CloseAfterSavingEndsTheEditorAndItsCard) {
  std::string label = opened("saved words");
  auto path = save_text_capture(h, label);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path), dir / "Saved" / "Quorbit shot.txt");
  std::stringstream written;
  written << std::ifstream(*path).rdbuf();
  EXPECT_EQ(written.str(), "saved words");

  ASSERT_TRUE(close_text_editor(h, label));
  settle();
  EXPECT_FALSE(h.window(label));
  EXPECT_FALSE(card_of(id));
  EXPECT_EQ(editor_label(), "");
}

TEST_F(TextEditors, AnUnsavedCloseParksTheEditorAndEditBringsBackTheEditedText) {
  std::string label = opened("recognised");
  ASSERT_TRUE(update_text_capture(h, label, "edited by hand", 1));
  ASSERT_TRUE(close_text_editor(h, label));
  ASSERT_TRUE(close_text_editor(h, label));  // a second close does nothing more
  settle();
  ASSERT_TRUE(h.window(label));
  EXPECT_FALSE(h.window(label)->visible);
  ASSERT_TRUE(card_of(id));
  EXPECT_EQ(card_text(), "edited by hand");

  // Edit on the card shows the same window with the edits, not the recognised text.
  auto card = card_of(id);
  ASSERT_TRUE(preview::perform(h, card->label, id, records::PreviewAction::edit));
  settle();
  EXPECT_EQ(editor_label(), label);
  EXPECT_EQ(text_of(label), "edited by hand");

  // Dismissing the card of a parked editor destroys its hidden window.
  ASSERT_TRUE(close_text_editor(h, label));
  settle();
  discard_parked(h, id);
  settle();
  EXPECT_FALSE(h.window(label));
  EXPECT_EQ(get_text_capture(h, label).error(), "This text editor is no longer available.");
}

TEST_F(TextEditors, RecognisedTextIsCheckedForSizeAndContent) {
  EXPECT_TRUE(records::validate_recognized_text(std::string(records::max_text_bytes, 'a')));
  EXPECT_EQ(records::validate_recognized_text(std::string(records::max_text_bytes + 1, 'a')).error(),
            records::text_too_large);
  EXPECT_EQ(records::validate_recognized_text(" \n\t \n").error(), records::no_text_found);
}

}  // namespace
}  // namespace quorbit::desktop::text_capture
