// Confidence grading and custom-phrase validation.
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/voice_commands/confidence.h"
#include "core/voice_commands/custom_phrases.h"

namespace vc = quorbit::core::voice_commands;

namespace {

// High confidence has two scores: 100 with the exact reason and 90 with the prefix reason. The two
// searches have the same words, and the colon alone separates 100 from 90. A trailing ", please"
// does not lower the score.
TEST(Confidence, ExactAndPrefixMatches) {
  struct Case {
    std::string transcript;
    int score;
    std::string_view reason;
  };
  for (const auto& c : std::vector<Case>{{"take a screenshot", 100, vc::reason_exact},
                                         {"search for: invoices", 100, vc::reason_exact},
                                         {"search for invoices", 90, vc::reason_prefix},
                                         {"take a screenshot of this, please", 100, vc::reason_exact}}) {
    auto a = vc::assess_command(c.transcript, {});
    EXPECT_EQ(a.confidence.level, vc::ConfidenceLevel::high) << c.transcript;
    EXPECT_EQ(a.confidence.score, c.score) << c.transcript;
    EXPECT_EQ(a.confidence.reason, c.reason) << c.transcript;
  }
}

// A near miss stays a refusal; the suggestions are only offered beside it. The overall score is
// that of the best suggestion.
TEST(Confidence, SuggestionsForNearPhrases) {
  auto a = vc::assess_command("please take a screenshat of this", {});
  EXPECT_EQ(std::get<vc::CommandRejection>(a.classification).message, "Command not recognized.");
  EXPECT_EQ(a.confidence.level, vc::ConfidenceLevel::suggestion);
  EXPECT_EQ(a.confidence.score, 95);
  // Suggestions come best first. "screenshat" is one letter away from "screenshot", and the phrase
  // that also covers "of this" scores 95 against 92 for the shorter one. The opening "please"
  // appears in none of them.
  const std::vector<vc::CommandSuggestion> expected = {{"take a screenshot of this", "region", 95},
                                                       {"take a screenshot", "region", 92},
                                                       {"take a picture of this", "region", 80}};
  EXPECT_EQ(a.confidence.suggestions, expected);

  a = vc::assess_command("grab the colr please", {});
  EXPECT_EQ(a.confidence.score, 92);
  // One misspelt word, "colr", yields a single suggestion, again without the "please".
  EXPECT_EQ(a.confidence.suggestions, (std::vector<vc::CommandSuggestion>{{"grab the color", "color", 92}}));
  auto wire = vc::to_json(a.confidence);
  // The first 35 characters reach just into the third key, so this pins the order of the keys as
  // well as the spelling of the level. A JSON object that sorted its keys would fail here.
  EXPECT_EQ(quorbit::core::json::to_compact(wire).substr(0, 35), R"({"score":92,"level":"suggestion","r)");
}

// Each refusal scores 0, and the level tells an ambiguous sentence from the others. Where the
// request is understood but unsupported, such as a scrolling capture, the reason names it instead
// of the general "No supported command".
TEST(Confidence, RefusalsAndTheirReasons) {
  struct Case {
    std::string transcript;
    vc::ConfidenceLevel level;
    std::string reason_start;
  };
  for (const auto& c : std::vector<Case>{
           {"", vc::ConfidenceLevel::none, "Request rejected by command safety rules"},
           {"never mind", vc::ConfidenceLevel::none, "Explicit cancellation"},
           {"read", vc::ConfidenceLevel::ambiguous, "Command is ambiguous"},
           {"grab the whole page as one image", vc::ConfidenceLevel::none, "Scrolling capture isn't available"},
           {"capture the active window", vc::ConfidenceLevel::none, "Active/frontmost window"},
           {"snap all my screens", vc::ConfidenceLevel::none, "Active/frontmost window"},
           {"make the arrow red", vc::ConfidenceLevel::none, "No supported command"},
       }) {
    auto a = vc::assess_command(c.transcript, {});
    EXPECT_EQ(a.confidence.level, c.level) << c.transcript;
    EXPECT_EQ(a.confidence.score, 0) << c.transcript;
    // Only the start of each reason is pinned, so the rest of a sentence may be reworded without
    // touching the table.
    EXPECT_TRUE(a.confidence.reason.starts_with(c.reason_start)) << c.transcript << ": " << a.confidence.reason;
  }
  auto scrolling = vc::assess_command("grab the whole page as one image", {});
  // The refusal itself carries the specific sentence too, not just the confidence reason.
  EXPECT_TRUE(std::get<vc::CommandRejection>(scrolling.classification).message.starts_with("Scrolling capture"));
}

TEST(Confidence, TranscriptLengthLimit) {
  // The command has 17 characters, so the padding brings the transcript to exactly 32000, which is
  // accepted. One more space is refused, although trailing spaces do not change what was said.
  std::string at_limit = "take a screenshot" + std::string(32000 - 17, ' ');
  EXPECT_TRUE(std::holds_alternative<vc::ParsedCommand>(vc::assess_command(at_limit, {}).classification));
  auto over = vc::assess_command(at_limit + " ", {});
  EXPECT_EQ(std::get<vc::CommandRejection>(over.classification).message, "The transcript is too long.");
  EXPECT_EQ(over.confidence.reason, "Input or custom phrases failed validation; no action taken.");
}

TEST(Confidence, WordHelpers) {
  // Words are lower-cased, curly apostrophes become straight, and an underscore separates words
  // just as a space does.
  EXPECT_EQ(vc::words("Don’t GRAB_it, ok?"), (std::vector<std::string>{"don't", "grab", "it", "ok"}));
  // Lower-casing reaches beyond ASCII: "É" becomes "é".
  EXPECT_EQ(vc::words("Capture l’ÉCRAN"), (std::vector<std::string>{"capture", "l'écran"}));
  // Leading dots and spaces are skipped first; otherwise the clause would end before it began.
  EXPECT_EQ(vc::first_clause("  ...take it. then more"), "take it");
  // A single edit is allowed: a missing letter here, a changed letter in the next case.
  EXPECT_TRUE(vc::close_word("color", "colr"));
  EXPECT_TRUE(vc::close_word("screenshot", "screenshat"));
  EXPECT_FALSE(vc::close_word("the", "thy"));      // too short
  EXPECT_FALSE(vc::close_word("colour", "colr"));  // two edits
  EXPECT_FALSE(vc::close_word("café", "cafe"));    // not ASCII
}

TEST(CustomPhrases, NormalisationAndItsRefusals) {
  // One input covers each step: outer spaces trimmed, inner runs collapsed, "Please" dropped,
  // letters lower-cased and the curly apostrophe straightened. The hyphen is kept.
  EXPECT_EQ(vc::normalized_custom_phrase("  Please   Snag THE   doo-hickey’s "), "snag the doo-hickey's");
  // The order of the checks shows in two rows. "please snag" is counted after "please" is dropped,
  // which leaves one word. The 121 letters are also a single word but get the message about bytes,
  // so length is checked before the word count. The row of single letters has 13 words, one over
  // the maximum.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"please snag", "Use 2 to 12 words for a custom voice phrase."},
      {"snag", "Use 2 to 12 words for a custom voice phrase."},
      {"a b c d e f g h i j k l m", "Use 2 to 12 words for a custom voice phrase."},
      {"snag 2 things", "Use English words, spaces, apostrophes, or hyphens in a voice phrase."},
      {"snag the café", "Use English words, spaces, apostrophes, or hyphens in a voice phrase."},
      {std::string(121, 'a'), "Keep each voice phrase within 120 bytes."},
      {"snag this for me",
       "Use one direct command phrase without cancellation, conditions, explanations, or extra actions."},
      {"snag and keep",
       "Use one direct command phrase without cancellation, conditions, explanations, or extra actions."},
      {"what is this",
       "Use one direct command phrase without cancellation, conditions, explanations, or extra actions."},
  };
  for (const auto& [phrase, message] : refused)
    EXPECT_EQ(vc::normalized_custom_phrase(phrase).error(), message) << phrase;
}

TEST(CustomPhrases, ListValidation) {
  std::vector<vc::VoiceCommandPhrase> many;
  // Builds 64 distinct phrases by repeating a letter: i = 0 gives "a", 26 gives "aa" and 63 gives
  // "lll". All share one action, so an overlap between them could not be the cause of a refusal.
  for (int i = 0; i < 64; ++i)
    many.push_back({"snag item " + std::string(1 + i / 26, static_cast<char>('a' + i % 26)), "region"});
  EXPECT_TRUE(vc::validate_custom_phrases(many).has_value());
  EXPECT_TRUE(vc::validate_custom_phrases({}).has_value());
  many.push_back({"snag last one", "region"});
  // The 65th phrase is valid in itself, so the message comes from the count alone.
  EXPECT_EQ(vc::validate_custom_phrases(many).error(), "You can save up to 64 custom voice phrases.");

  using L = std::vector<vc::VoiceCommandPhrase>;
  // search_library is an action the classifier can return, but a custom phrase may not choose it.
  EXPECT_EQ(vc::validate_custom_phrases(L{{"snag it", "search_library"}}).error(),
            "Choose a supported action for every voice phrase.");
  // Both rows normalise to "snag it". They count as a duplicate even though the action is the
  // same, and the message shows the normalised form.
  EXPECT_EQ(vc::validate_custom_phrases(L{{"Snag  It", "region"}, {"snag it", "region"}}).error(),
            "The phrase ‘snag it’ already exists (including spelling and spacing equivalents).");
  // "snag it" begins "snag it now", so one sentence could match both with different actions. The
  // message names the later phrase; the same pair is accepted below once the actions agree.
  EXPECT_EQ(vc::validate_custom_phrases(L{{"snag it", "region"}, {"snag it now", "window"}}).error(),
            "The phrase ‘snag it now’ overlaps a phrase for a different action. Choose a distinct phrase.");
  EXPECT_TRUE(vc::validate_custom_phrases(L{{"snag it", "region"}, {"snag it now", "region"}}).has_value());
  // Against the built-in table: a prefix of another action's phrase overlaps; an exact
  // built-in with its own action is allowed; "bookmark …" is free of the bookmark rows.
  EXPECT_EQ(vc::validate_custom_phrases(L{{"take a", "copy_text"}}).error(),
            "The phrase ‘take a’ overlaps a phrase for a different action. Choose a distinct phrase.");
  EXPECT_TRUE(vc::validate_custom_phrases(L{{"take a screenshot", "region"}}).has_value());
  EXPECT_TRUE(vc::validate_custom_phrases(L{{"bookmark this page", "copy_image"}}).has_value());
}

}  // namespace
