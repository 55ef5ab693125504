// Transcript normalisation and the rule-based polish of short plain dictations.
#include "core/dictation/polish.h"

#include <gtest/gtest.h>

namespace quorbit::core::dictation {
namespace {

// Runs transcripts through the normalising functions and the rule-based polish and compares the
// exact text that comes out. This helper fills in the usual inputs, so a test names only what it
// varies: no special application, no vocabulary terms and no replacement ranges. An empty optional
// means that the rules declined the text, which is a different result from returning it unchanged.
// The tests move from plain sentences through declined ones to vocabulary spelling and text
// inserted by replacement rules.
std::optional<std::string> polish(std::string text, AppCategory category = AppCategory::Other,
                                  std::vector<std::string> terms = {}, std::vector<KeptRange> ranges = {}) {
  return polish_locally(ReplacedText{std::move(text), std::move(ranges)}, category, terms);
}

TEST(Normalize, PhrasesTranscriptsAndCorrectionCues) {
  // Tabs, line breaks and the no-break space count as white space; each run becomes one space and
  // the ends are trimmed.
  EXPECT_EQ(normalize_phrase("  a \t b\n\u00A0c  "), "a b c");
  EXPECT_EQ(normalize_transcript("[BLANK_AUDIO] hello (music)  there"), "hello there");
  // Sound markers are recognised in any case and in either kind of bracket, but only known ones
  // go: "[cough]" stays.
  EXPECT_EQ(normalize_transcript("[Inaudible] yes (APPLAUSE) [cough]"), "yes [cough]");
  // The different ways of correcting oneself are reduced to one cue, "no sorry", and the
  // punctuation around it is dropped, so later steps have a single form to look for.
  EXPECT_EQ(normalize_correction_boundaries("Send thirty. No, sorry, thirteen copies"),
            "Send thirty no sorry thirteen copies");
  EXPECT_EQ(normalize_correction_boundaries("Meet Tuesday! Actually, no, Thursday"), "Meet Tuesday no sorry Thursday");
  EXPECT_EQ(normalize_correction_boundaries("Call Ann? Sorry, I mean Bea"), "Call Ann no sorry Bea");
  EXPECT_EQ(normalize_correction_boundaries("thirty actually no thirteen"), "thirty no sorry thirteen");
  // The point in 2.50 and the comma in 3,75 belong to numbers and must survive the removal of
  // punctuation around the cue.
  EXPECT_EQ(normalize_correction_boundaries("pay 2.50 actually no 3,75 now"), "pay 2.50 no sorry 3,75 now");
  // "fourteens" only begins like a number word. Here the cue stays as spoken, unlike after
  // "thirty" above.
  EXPECT_EQ(normalize_correction_boundaries("fourteens actually no two"), "fourteens actually no two");
}

TEST(PolishLocally, PolishesPlainSentences) {
  struct Case {
    std::string text;
    AppCategory category;
    std::string expected;
  };
  // The same words gain a capital and a full stop in chat, email and other applications but stay
  // as dictated in a terminal or code editor. Words with inner capitals keep their case, and an
  // ending that looks like a path or address gets no full stop. The sharp s becomes two letters,
  // so capitalising can lengthen the text. The last row has twelve words, the longest unpunctuated
  // sentence accepted in these tests.
  const std::vector<Case> cases = {
      {"hello world", AppCategory::Other, "Hello world."},
      {"hello world", AppCategory::Chat, "Hello world."},
      {"hello world", AppCategory::Terminal, "hello world"},
      {"hello world", AppCategory::CodeEditor, "hello world"},
      {"  hello world  ", AppCategory::Email, "Hello world."},
      {"iPhone is great", AppCategory::Other, "iPhone is great."},
      {"what time is it?", AppCategory::Other, "What time is it?"},
      {"there is no milk", AppCategory::Other, "There is no milk."},
      {"I like it", AppCategory::Other, "I like it."},
      {"save it in docs/notes", AppCategory::Other, "Save it in docs/notes"},
      {"write to ada@example", AppCategory::Other, "Write to ada@example"},
      {"\u00DFtrasse ahead", AppCategory::Other, "SStrasse ahead."},
      {"no more words", AppCategory::Other, "No more words."},
      {"ok. no problem", AppCategory::Other, "Ok. no problem."},
      {"don't go", AppCategory::Other, "don't go."},
      {"first we eat", AppCategory::Other, "First we eat."},
      {"one two three four five six seven eight nine ten eleven twelve", AppCategory::Other,
       "One two three four five six seven eight nine ten eleven twelve."},
  };
  for (const auto& c : cases) EXPECT_EQ(polish(c.text, c.category), c.expected) << c.text;
}

TEST(PolishLocally, DeclinesWhatRulesCannotSettle) {
  // Each entry has one feature that makes a plain rule risky, named beside it. Several differ from
  // an accepted sentence by little: "what time is it" is declined here, while the same words with
  // a question mark are polished above.
  const std::vector<std::string> declined = {
      "",
      "what time is it",                                                          // question word without "?"
      "send thirty no thirteen copies",                                           // "no" after a number word
      "send it to Alex no Maria",                                                 // "no" next to a capitalised name
      "yes, no, maybe",                                                           // ends fine but "no" has breaks
      "it was like amazing",                                                      // filler "like"
      "like I said",                                                              // "like" first
      "first do this then second do that",                                        // two ordinals
      "um hello",                                                                 // filler
      "hello comma world",                                                        // spoken punctuation
      "new line please",                                                          // word pair
      "call number 5 today",                                                      // "number" with a digit
      "the the cat",                                                              // repeated word
      "and then,",                                                                // unfinished
      "well \u2014",                                                              // unfinished with a dash
      "one two three four five six seven eight nine ten eleven twelve thirteen",  // 13 unpunctuated
  };
  for (const auto& text : declined) EXPECT_EQ(polish(text), std::nullopt) << text;
  // Builds "w0, w1" and so on up to "w40". The commas set this apart from the unpunctuated
  // thirteen-word entry, so it exercises length in a text that does have punctuation.
  std::string forty_one;
  for (int i = 0; i < 41; ++i) forty_one += (i ? ", w" : "w") + std::to_string(i);
  EXPECT_EQ(polish(forty_one), std::nullopt);
}

TEST(PolishLocally, VocabularySpelling) {
  // The term supplies the spelling whatever the case of the dictated word, and the sentence still
  // gets its capital and full stop.
  EXPECT_EQ(polish("store it in postgresql", AppCategory::Other, {"PostgreSQL"}), "Store it in PostgreSQL.");
  // An empty term and one that does not occur in the text change nothing and do not make the
  // polish decline.
  EXPECT_EQ(polish("deploy to k8s cluster", AppCategory::Other, {"K8s", "", "Absent"}), "Deploy to K8s cluster.");
  EXPECT_EQ(polish("go going", AppCategory::Other, {"go"}), std::nullopt);
  // "node.js" as a term is matched literally, not as a pattern.
  EXPECT_EQ(polish("use nodexjs now", AppCategory::Other, {"node.js"}), "Use nodexjs now.");
  // A rewrite would move text under the replacement ranges: decline.
  EXPECT_EQ(polish("store it in postgresql", AppCategory::Other, {"PostgreSQL"}, {{0, 5}}), std::nullopt);
  // Already spelled right: the ranges stay valid and nothing needs rewriting.
  EXPECT_EQ(polish("store it in PostgreSQL", AppCategory::Other, {"PostgreSQL"}, {{0, 5}}), "store it in PostgreSQL.");
}

TEST(PolishLocally, ReplacementOutputKeepsItsCaseAndEnding) {
  // "acme" at the start and at the end came from replacement rules.
  EXPECT_EQ(polish("acme rocks", AppCategory::Other, {}, {{0, 4}}), "acme rocks.");
  // The range 8 to 12 covers "acme" and reaches the end of the text, so no full stop is added to
  // the user's own wording. "we" lies outside it and is still capitalised.
  EXPECT_EQ(polish("we love acme", AppCategory::Other, {}, {{8, 12}}), "We love acme");
  // Offsets count the leading white space of the untrimmed text.
  EXPECT_EQ(polish("  acme rocks", AppCategory::Other, {}, {{2, 6}}), "acme rocks.");
  // This range covers only the two leading spaces. "acme" starts at byte 2, just past its end, so
  // it counts as dictated and is capitalised, unlike with the range 2 to 6 above.
  EXPECT_EQ(polish("  acme rocks", AppCategory::Other, {}, {{0, 2}}), "Acme rocks.");
}

}  // namespace
}  // namespace quorbit::core::dictation
