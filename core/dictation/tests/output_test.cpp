// Clean-up and bounds of model answers to polish and Command Mode requests.
#include "core/dictation/output.h"

#include <gtest/gtest.h>

#include "core/dictation/protect.h"

namespace quorbit::core::dictation {
namespace {

// Pins down how a model's answer is tidied and when it is refused, mostly through tables of inputs
// and expected results. Cleaning is given the answer, the text that was sent and an optional
// instruction, because fences or quotes stay when either of the latter two calls for them. The
// bounds tests then cover the length limits and answers that stray from the dictation, and the
// last test covers splitting text into words.
TEST(CleanModelOutput, StripsFencesTagsAndQuotesUnlessWanted) {
  struct Case {
    std::string answer;
    std::string sent;
    std::optional<std::string_view> instruction;
    std::string expected;
  };
  // Most rows come in contrasting pairs, so a change to one rule should be checked against its
  // neighbours. The last row shows that a fence and the quotes inside it both come off in a single
  // call.
  const std::vector<Case> cases = {
      {"```text\nHello there.\n```", "hello there", std::nullopt, "Hello there."},
      {"  ```\nHello.\n```  ", "hello", std::nullopt, "Hello."},
      {"```hello\nthere\n```", "hello there", std::nullopt, "hello\nthere"},  // tag is a sent word
      {"```c++\nint x;\n```", "int x", std::nullopt, "int x;"},
      {"```Make it so.```", "make it so", std::nullopt, "Make it so."},
      {"```two words\nrest\n```", "rest", std::nullopt, "two words\nrest"},  // not a tag
      {"```text\nHi\n```", "hi", "put it in a markdown block", "```text\nHi\n```"},
      {"```text\nHi\n```", "```hi```", std::nullopt, "```text\nHi\n```"},
      {"``````", "x", std::nullopt, ""},
      {"\"Hello there.\"", "hello there", std::nullopt, "Hello there."},
      {"\u201C Hello. \u201D", "hello", std::nullopt, "Hello."},
      {"\"She said \"hi\" today\"", "she said hi today", std::nullopt, "\"She said \"hi\" today\""},
      {"\"Hello.\"", "\"hello\"", std::nullopt, "\"Hello.\""},
      {"\"Hello.\"", "hello", "wrap it in quotes", "\"Hello.\""},
      {"\"", "x", std::nullopt, "\""},
      {"```text\n\"Hi.\"\n```", "hi", std::nullopt, "Hi."},
  };
  // The answer is printed on failure, which identifies the row.
  for (const auto& c : cases) EXPECT_EQ(clean_model_output(c.answer, c.sent, c.instruction), c.expected) << c.answer;
}

TEST(RewriteOutputIsBounded, LimitGrowsWithTheSelectionUpToACap) {
  const std::string ten(10, 's');
  // These limits fit eight characters per selected character plus 2000: 10 * 8 + 2000 is 2080, so
  // 2081 is refused.
  EXPECT_TRUE(rewrite_output_is_bounded(ten, std::string(2080, 'a')));
  EXPECT_FALSE(rewrite_output_is_bounded(ten, std::string(2081, 'a')));
  // White space alone is refused although it is far below the limit.
  EXPECT_FALSE(rewrite_output_is_bounded(ten, " \n\t"));
  // By the same sum 7750 * 8 + 2000 is exactly 64000, the cap. The next line shows that a much
  // longer selection does not raise it.
  EXPECT_TRUE(rewrite_output_is_bounded(std::string(7750, 's'), std::string(64000, 'a')));
  EXPECT_FALSE(rewrite_output_is_bounded(std::string(100000, 's'), std::string(64001, 'a')));
  // Characters, not bytes.
  std::string accented;
  // Each of these characters takes two bytes, so the text holds 4160 bytes but only 2080
  // characters.
  for (int i = 0; i < 2080; ++i) accented += "\u00E9";
  EXPECT_TRUE(rewrite_output_is_bounded(ten, accented));
}

TEST(PolishOutputIsBounded, AcceptsPolishAndRefusesDrift) {
  struct Case {
    std::string dictated;
    std::string answer;
    bool expected;
  };
  // Dropping fillers or a corrected word is accepted; answering a dictated question or cutting
  // most of a sentence is not. The long row has 2 * 11 + 101, or 123, characters for a dictation
  // of 11.
  const std::vector<Case> cases = {
      {"send thirty no sorry thirteen copies", "Send thirteen copies.", true},
      {"um so I think we should meet on friday you know", "So I think we should meet on Friday.", true},
      {"what is the capital of france and how big is it", "The capital of France is Paris.", false},
      {"please review the quarterly report before the meeting tomorrow morning", "Please review it.", false},
      {"hello there", "   ", false},
      {"hello there", std::string(2 * 11 + 101, 'h'), false},
      {"tell ada about it", "Tell " + std::string(kPrivacyTag) + " about it.", false},
      {"meet on tuesday no sorry thursday at the office", "Meet on Thursday at the office.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(polish_output_is_bounded(c.dictated, c.answer), c.expected) << c.dictated;
}

TEST(WordsOf, LowerCasedWordsWithInnerApostrophes) {
  // Both apostrophe forms survive inside a word, while the quotes around "fine" go. Lower-casing
  // reaches beyond ASCII, and a word may start with a digit.
  EXPECT_EQ(words_of("Don\u2019t STOP, it's 'fine' caf\u00C9 3d"),
            (std::vector<std::string>{"don\u2019t", "stop", "it's", "fine", "caf\u00E9", "3d"}));
}

}  // namespace
}  // namespace quorbit::core::dictation
