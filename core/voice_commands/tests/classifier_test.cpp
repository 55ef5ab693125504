// The classifier and the wording rules it rests on, as tables of spoken sentences.
#include <gtest/gtest.h>

#include "core/voice_commands/classifier.h"
#include "core/voice_commands/targets.h"
#include "core/voice_commands/types.h"
#include "core/voice_commands/wording.h"

namespace vc = quorbit::core::voice_commands;

namespace {

// One row of a table. The defaults are expectations too: a row that leaves out the last three
// fields asserts an empty context and both flags false.
struct Expect {
  std::string transcript;
  std::string action;  // empty for a refusal
  std::string context = "";
  bool implicit_target = false;
  bool full_screen = false;
};

// Renders either outcome as one line for failure messages. The std::get in the last line relies on
// the result holding one of exactly these two types; with a third alternative it would throw.
std::string describe(const vc::ClassifierResult& r) {
  if (auto* c = std::get_if<vc::ParsedCommand>(&r))
    return c->action + " [" + c->context + "] phrase=" + c->phrase + " implicit=" + std::to_string(c->implicit_target) +
           " full=" + std::to_string(c->full_screen);
  return "refused: " + std::get<vc::CommandRejection>(r).message;
}

// Thirty rows: two wordings for each of the fourteen built-in actions, and two for search_library,
// which is not in builtin_actions and is the one action here that fills the context. The implicit
// flag separates "take a screenshot", which names no target, from "Capture this area", which does.
TEST(Classifier, EachActionInTwoWordings) {
  const std::vector<Expect> cases = {
      {"take a screenshot", "region", "", true},
      {"Capture this area", "region"},
      {"capture the whole screen", "screen", "", false, true},
      {"take a full screenshot", "screen", "", false, true},
      {"capture this window", "window"},
      {"grab the window under my cursor", "window"},
      {"record my screen", "record_screen"},
      {"start a screen recording", "record_screen"},
      {"record this window", "record_window"},
      {"take a video of the window under the cursor", "record_window"},
      {"record this area", "record_area"},
      {"make a recording of the selected region", "record_area"},
      {"copy this", "copy_image", "", true},
      {"put the selected area on my clipboard", "copy_image"},
      {"copy the text", "copy_text"},
      {"transcribe this paragraph", "copy_text"},
      {"what color is this", "color"},
      {"pick this color under the cursor", "color"},
      {"copy the hex code", "copy_color"},
      {"place this colour into the clipboard", "copy_color"},
      {"bookmark this page", "bookmark"},
      {"save this link for later", "bookmark"},
      {"open my library", "open_library"},
      {"show a library", "open_library"},
      {"open the editor", "open_editor"},
      {"show editor", "open_editor"},
      {"open settings", "open_settings"},
      {"show my settings", "open_settings"},
      {"search for invoices please", "search_library", "invoices"},
      {"find screenshots of the login page", "search_library", "login page"},
  };
  for (const auto& c : cases) {
    // The empty list means no custom phrases, so the rows exercise the built-in table and the
    // search rule alone.
    auto r = vc::classify_with_custom(c.transcript, {});
    auto* cmd = std::get_if<vc::ParsedCommand>(&r);
    // ASSERT leaves the test at the first row that is refused, because the checks below
    // dereference cmd.
    ASSERT_NE(cmd, nullptr) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->action, c.action) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->context, c.context) << c.transcript;
    EXPECT_EQ(cmd->implicit_target, c.implicit_target) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->full_screen, c.full_screen) << c.transcript << " -> " << describe(r);
  }
}

// Words after the matched phrase can change the action, a flag or the context. "take a screenshot"
// is region with an implicit target; adding "in full screen" makes it screen, and adding "to the
// clipboard" makes it copy_image with the target still implicit.
TEST(Classifier, RefinementsExtendTheCommand) {
  // Some rows check that one refinement does not undo another. "capture the screen, to the
  // clipboard" becomes copy_image but keeps full_screen, and the two colour rows give copy_color
  // whichever way round the clipboard and the cursor are named. The row with "without the
  // surrounding screen" must stay region although it contains the word "screen".
  const std::vector<Expect> cases = {
      {"take a screenshot in full screen", "screen", "", false, true},
      {"copy this as text", "copy_text"},
      {"copy this as a picture", "copy_image", "", true},
      {"take a screenshot to the clipboard", "copy_image", "", true},
      {"capture the screen, to the clipboard", "copy_image", "", false, true},
      {"pick the color under the cursor to the clipboard", "copy_color"},
      {"pick the color to the clipboard under the cursor", "copy_color"},
      {"capture this area without the surrounding screen", "region"},
      {"take a full screenshot of my screen", "screen", "", false, true},
      {"take a screenshot of this, please", "region"},
      {"bookmark. please", "bookmark"},
      {"please, um, take a screenshot", "region", "", true},
      {"bookmark this page is about cooking", "bookmark", "is about cooking"},
      {"find my screenshots", "open_library"},
      {"search for: invoices", "search_library", "invoices"},
  };
  for (const auto& c : cases) {
    auto r = vc::classify_with_custom(c.transcript, {});
    auto* cmd = std::get_if<vc::ParsedCommand>(&r);
    ASSERT_NE(cmd, nullptr) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->action, c.action) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->context, c.context) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->implicit_target, c.implicit_target) << c.transcript << " -> " << describe(r);
    EXPECT_EQ(cmd->full_screen, c.full_screen) << c.transcript << " -> " << describe(r);
  }
  // The reported phrase runs to the end of the transcript, comma and courtesy word included,
  // rather than stopping at "of this".
  auto r = vc::classify_with_custom("take a screenshot of this, please", {});
  EXPECT_EQ(std::get<vc::ParsedCommand>(r).phrase, "take a screenshot of this, please");
}

// Most rows start with words that would be a command by themselves, so it is the remainder that
// decides. The kind matters as well as the refusal: "take a screenshot later" is not_direct, while
// "take a screenshot the menu" is ambiguous.
TEST(Classifier, Refusals) {
  // Close neighbours of these rows are accepted in the tables above. "capture this window" is a
  // command but is refused with "to the clipboard" added, whereas the same ending on "capture the
  // screen" is allowed. A rule loosened for one target can therefore break a row for another.
  const std::vector<std::pair<std::string, vc::RejectionKind>> cases = {
      // cancellations
      {"no, cancel", vc::RejectionKind::cancelled},
      {"actually, wait, never mind, please", vc::RejectionKind::cancelled},
      {"take a screenshot. Never mind", vc::RejectionKind::cancelled},
      // questions, negations, quotations, conditions, several commands
      {"what is this window", vc::RejectionKind::not_direct},
      {"why take a screenshot", vc::RejectionKind::not_direct},
      {"don't take a screenshot", vc::RejectionKind::not_direct},
      {"\"take a screenshot\"", vc::RejectionKind::not_direct},
      {"take a screenshot if it changes", vc::RejectionKind::not_direct},
      {"take a screenshot later", vc::RejectionKind::not_direct},
      {"take a screenshot and then copy the text", vc::RejectionKind::not_direct},
      {"capture this window, then bookmark this page", vc::RejectionKind::not_direct},
      {"copy the text or", vc::RejectionKind::ambiguous},
      // empty: nothing but openers and punctuation is no direct command
      {"", vc::RejectionKind::not_direct},
      {"  please, um ... ", vc::RejectionKind::not_direct},
      // ambiguous objects
      {"take a screenshot the menu", vc::RejectionKind::ambiguous},
      {"capture the screen saver", vc::RejectionKind::ambiguous},
      {"take a full screenshot of the window", vc::RejectionKind::ambiguous},
      {"capture this picture", vc::RejectionKind::ambiguous},
      {"read", vc::RejectionKind::ambiguous},
      // unsupported requests go on as not recognised
      {"capture the screen across all monitors", vc::RejectionKind::not_recognized},
      {"capture this window to the clipboard", vc::RejectionKind::not_recognized},
      {"record my screen with audio", vc::RejectionKind::not_recognized},
      {"capture the screen scrolling", vc::RejectionKind::not_recognized},
      {"pick this color as rgb", vc::RejectionKind::not_recognized},
      {"show the dock", vc::RejectionKind::not_recognized},
      {"show menu bar", vc::RejectionKind::not_recognized},
      {"bookmark everything on this site", vc::RejectionKind::not_recognized},
      {"make the arrow red", vc::RejectionKind::not_recognized},
  };
  for (const auto& [transcript, kind] : cases) {
    auto r = vc::classify_with_custom(transcript, {});
    auto* refusal = std::get_if<vc::CommandRejection>(&r);
    // Stops at a row that was accepted by mistake, since refusal would be null below.
    ASSERT_NE(refusal, nullptr) << transcript << " -> " << describe(r);
    EXPECT_EQ(refusal->kind, kind) << transcript << " -> " << describe(r);
    // Compares the whole rejection, message included, with the one built from the kind's number.
    // The enumerators must therefore keep the same numbers as the codes that reject takes;
    // reordering them would break this line even where the kinds still agree.
    EXPECT_EQ(*refusal, vc::reject(static_cast<int>(kind))) << transcript;
  }
}

// Text after a command is tolerated when it reports what something says or gives a purpose. The
// last two cases differ only in the full stop: after it "later" opens a new sentence, without it
// "later" reads as a delay and the command is refused, as in "take a screenshot later".
TEST(Classifier, AttributionsAndStatedPurposes) {
  EXPECT_TRUE(std::holds_alternative<vc::ParsedCommand>(
      vc::classify_with_custom("take a screenshot the label says delete", {})));
  EXPECT_TRUE(std::holds_alternative<vc::ParsedCommand>(
      vc::classify_with_custom("capture this window. later i'll use it", {})));
  EXPECT_TRUE(std::holds_alternative<vc::CommandRejection>(
      vc::classify_with_custom("capture this window later i'll use it", {})));
}

// The limit is 32 words, counted after the "search for" lead-in: 32 are accepted and the 33rd
// brings rejection code 3. The transcript that passes therefore has 34 words in all.
TEST(Classifier, SearchQueryLimits) {
  std::string words32 = "search for";
  for (int i = 0; i < 32; ++i) words32 += " word";
  EXPECT_TRUE(std::holds_alternative<vc::ParsedCommand>(vc::classify_with_custom(words32, {})));
  EXPECT_EQ(vc::classify_with_custom(words32 + " word", {}), vc::ClassifierResult(vc::reject(3)));
}

TEST(Classifier, CustomPhrases) {
  // The first phrase is stored with a capital and a leading "Please", yet the transcript below has
  // neither and still matches, so custom phrases are compared in their normalised form.
  std::vector<vc::VoiceCommandPhrase> custom = {{"Please snag the doohickey", "copy_image"},
                                                {"stash page", "bookmark"}};
  auto r = vc::classify_with_custom("snag the doohickey", custom);
  ASSERT_TRUE(std::holds_alternative<vc::ParsedCommand>(r)) << describe(r);
  EXPECT_EQ(std::get<vc::ParsedCommand>(r).action, "copy_image");
  // The phrase reported is the normalised wording, without the stored "Please".
  EXPECT_EQ(std::get<vc::ParsedCommand>(r).phrase, "snag the doohickey");
  // A custom phrase after a command is a second command.
  EXPECT_EQ(vc::classify_with_custom("capture this window, snag the doohickey", custom),
            vc::ClassifierResult(vc::reject(1)));
  // Invalid phrases refuse every transcript with their sentence.
  auto invalid = vc::classify_with_custom("take a screenshot", {{"snag", "region"}});
  // "snag" has one word, below the minimum of two. The transcript is a valid built-in command and
  // does not use the phrase, which shows that the list is checked before the transcript is
  // classified.
  EXPECT_EQ(invalid, vc::ClassifierResult(vc::CommandRejection{"Use 2 to 12 words for a custom voice phrase.",
                                                               vc::RejectionKind::not_recognized}));
}

// The two cases ask for the same action and differ only in "book mark" against "bookmark"; that
// space decides whether the exemption for bookmark wording applies.
TEST(Classifier, CustomAgainstBuiltinTies) {
  // Equal ends: the built-in phrase wins, except over a bookmark phrase; a custom phrase
  // may reuse the bookmark wording only when it begins with "bookmark ".
  vc::ClassifierResult r;
  r = vc::classify_with_custom("book mark this tab", {{"book mark this tab", "copy_image"}});
  EXPECT_TRUE(std::holds_alternative<vc::CommandRejection>(r));  // refused: overlaps a built-in of another action
  r = vc::classify_with_custom("bookmark this tab", {{"bookmark this tab", "copy_image"}});
  EXPECT_EQ(std::get<vc::ParsedCommand>(r).action, "copy_image");
}

// The result is the end offset in the text, not the length of the phrase. A hyphen or a run of
// spaces matches one space, so "TAKE-A   screenshot" ends at 6 + 3 + 10 = 19.
TEST(WordingRules, MatchPhrase) {
  EXPECT_EQ(vc::match_phrase("TAKE-A   screenshot now", "take a screenshot"), 19u);
  // The curly apostrophe matches the straight one but takes three bytes in UTF-8, so the end is 3
  // + 3 + 1 = 7 although the phrase has five bytes.
  EXPECT_EQ(vc::match_phrase("don’t do it", "don't"), 7u);
  // A match must end at a word boundary. A letter, an underscore and a non-ASCII letter each
  // continue the word, so none of the next three texts contains the whole word "screenshot".
  EXPECT_FALSE(vc::match_phrase("screenshots", "screenshot"));
  EXPECT_FALSE(vc::match_phrase("screenshot_x", "screenshot"));
  EXPECT_FALSE(vc::match_phrase("screenshoté", "screenshot"));
  // A space in the phrase needs a separator in the text; "takea" does not stand for "take a".
  EXPECT_FALSE(vc::match_phrase("takea screenshot", "take a"));
  // Both openers are skipped together with their commas and spaces: 8 bytes for "please, " and 4
  // for "um, " put the command at 12.
  EXPECT_EQ(vc::command_start("please, um, take it"), 12u);
}

// A cancellation must account for the whole text, so "cancel my subscription" is not one. A
// control clause is looser: "wait" or "no" at the start is enough in these cases, whatever
// follows.
TEST(WordingRules, CancellationsAndControlClauses) {
  EXPECT_TRUE(vc::explicit_cancellation("no, cancel"));
  EXPECT_TRUE(vc::explicit_cancellation("Cancel that. Please!"));
  EXPECT_TRUE(vc::explicit_cancellation("no"));
  EXPECT_FALSE(vc::explicit_cancellation("cancel my subscription"));
  EXPECT_TRUE(vc::is_control_clause("wait, take a screenshot"));
  EXPECT_TRUE(vc::is_control_clause("no i was just reading"));
  EXPECT_FALSE(vc::is_control_clause("the screen is nice"));
  // The tail begins right after a matched command, which is why these texts start with a space or
  // a full stop. "and then" gives code 1 and "or" gives code 2, the codes that are handed to
  // reject.
  EXPECT_EQ(vc::tail_rejection(" and then take a screenshot"), 1);
  EXPECT_EQ(vc::tail_rejection(" or copy the text"), 2);
  // The command words here are what a label says, so the tail does not count as a second command.
  EXPECT_EQ(vc::tail_rejection(". the label says capture this window"), vc::no_rejection);
}

TEST(Targets, RecordingControlsDestinationsAndDescriptions) {
  EXPECT_EQ(vc::recording_control("stop recording"), "stop");
  // The opener is skipped and the full stop ignored, so only "end the video" has to match.
  EXPECT_EQ(vc::recording_control("please end the video."), "stop");
  EXPECT_EQ(vc::recording_control("continue, please"), "resume");
  EXPECT_EQ(vc::recording_control("finish"), "stop");
  EXPECT_EQ(vc::recording_control("stop the music"), std::nullopt);
  // The search starts at the space after "x", then passes the comma and the next space. The phrase
  // ends with the text, at 21.
  EXPECT_EQ(vc::clipboard_destination("x , to the clip board", 1), 21u);
  EXPECT_EQ(vc::clipboard_destination("x to the pasteboard", 1), std::nullopt);
  // The leading space and the lead-in "is about" are both dropped from the result.
  EXPECT_EQ(vc::bookmark_description(" is about cats"), "cats");
  EXPECT_EQ(vc::bookmark_description(" is just an example"), std::nullopt);
  EXPECT_TRUE(vc::has_selection_object("the selected bit"));
  EXPECT_FALSE(vc::has_selection_object("this thing"));
}

}  // namespace
