// Application categories, final punctuation and the texts sent to language models.
#include "core/dictation/prompts.h"

#include <gtest/gtest.h>

#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

TEST(AppCategory, ClassifiesBundleIdentifiers) {
  struct Case {
    std::optional<std::string_view> id;
    AppCategory expected;
  };
  const std::vector<Case> cases = {
      {"COM.APPLE.TERMINAL", AppCategory::Terminal},
      {"net.kovidgoyal.kitty", AppCategory::Terminal},
      {"com.jetbrains.intellij", AppCategory::CodeEditor},
      {"com.jetbrains.", AppCategory::CodeEditor},
      {"com.jetbrains", AppCategory::Other},
      {"com.microsoft.VSCode", AppCategory::CodeEditor},
      {"com.tinyspeck.slackmacgap", AppCategory::Chat},
      {"org.mozilla.thunderbird", AppCategory::Email},
      {"md.obsidian", AppCategory::Document},
      {"md.obsidian.x", AppCategory::Other},
      {"", AppCategory::Other},
      {std::nullopt, AppCategory::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(AppCategory::from_bundle_id(c.id), c.expected) << c.id.value_or("(none)");
}

TEST(AppCategory, FinishDropsTheFinalPeriodOfOneSentenceWhereItShould) {
  struct Case {
    AppCategory category;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {AppCategory::Chat, "  See you soon. ", "See you soon"},
      {AppCategory::Chat, "Done. See you soon.", "Done. See you soon."},
      {AppCategory::Chat, "Wait...", "Wait..."},
      {AppCategory::Chat, "Really? Yes.", "Really? Yes."},
      {AppCategory::Chat, "Line one\nline two.", "Line one\nline two."},
      {AppCategory::Terminal, ".", ""},
      {AppCategory::CodeEditor, "", ""},
      {AppCategory::Email, "See you soon.", "See you soon."},
      {AppCategory::Other, " See you soon. ", "See you soon."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.category.finish(c.text), c.expected) << c.text;
}

TEST(Prompts, FixedTextsAndTheirAssembly) {
  const std::string base = polish_instructions(AppCategory::Other, {});
  EXPECT_EQ(unicode::char_count(base), 866u);
  EXPECT_TRUE(base.starts_with("Polish one dictated passage. Resolve explicit self-corrections"));
  EXPECT_TRUE(base.ends_with("Return only the complete edited passage."));
  EXPECT_EQ(unicode::char_count(command_instructions()), 563u);
  EXPECT_TRUE(command_instructions().ends_with("with no quotes, labels or commentary."));

  EXPECT_EQ(polish_instructions(AppCategory::Terminal, {}),
            base + " The text goes into a terminal: keep it literal and do not add a final period.");
  EXPECT_EQ(polish_instructions(AppCategory::Other, {"Kubernetes", "PostgreSQL"}),
            base + " Spell these names and terms exactly like this when they appear: Kubernetes, PostgreSQL.");
  EXPECT_EQ(polish_instructions(AppCategory::Email, {"Ada"}),
            base +
                " The text goes into an email: write complete, polite sentences with proper punctuation. Spell these "
                "names and terms exactly like this when they appear: Ada.");

  EXPECT_EQ(polish_prompt("Send thirty. No, sorry, thirteen copies"),
            "Dictated passage:\nSend thirty no sorry thirteen copies");
  EXPECT_EQ(command_prompt(" make it formal ", "hey\nthere"),
            "Instruction:  make it formal \n\nSelected text:\nhey\nthere");
}

TEST(Prompts, VocabularyHintStopsAtTheFirstTermThatDoesNotFit) {
  EXPECT_EQ(vocabulary_hint({}), "");
  EXPECT_EQ(vocabulary_hint({"Ada", "Bea"}), "Names and terms that may come up: Ada, Bea.");
  // 34 + 50 × 11 + 2 × 10 = 604 > 599: the eleventh term is left out.
  std::vector<std::string> terms;
  for (char c = 'a'; c < 'a' + 12; ++c) terms.push_back(std::string(50, c));
  std::string hint = vocabulary_hint(terms);
  EXPECT_EQ(unicode::char_count(hint), 34u + 50 * 10 + 2 * 9 + 1);
  EXPECT_EQ(hint.find(std::string(50, 'k')), std::string::npos);
  // A term that brings the hint to exactly 599 characters fits (600 with the period);
  // one character more does not. Characters, not bytes, are counted.
  std::string exact;
  for (int i = 0; i < 599 - 34; ++i) exact += "\u00E9";
  EXPECT_EQ(unicode::char_count(vocabulary_hint({exact})), 600u);
  EXPECT_EQ(vocabulary_hint({exact + "\u00E9"}), "Names and terms that may come up: .");
}

}  // namespace
}  // namespace quorbit::core::dictation
