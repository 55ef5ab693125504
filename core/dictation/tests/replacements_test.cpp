// Replacement rules and vocabulary: the stored form, validation and application.
#include "core/dictation/replacements.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorbit::core::dictation {
namespace {

template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

std::vector<ReplacementRule> numbered(std::size_t n) {
  std::vector<ReplacementRule> rules;
  for (std::size_t i = 0; i < n; ++i) rules.push_back({fmt::format("r{}", i), fmt::format("phrase {}", i), "x"});
  return rules;
}

TEST(ReplacementRuleJson, ReadsObjectsAndTriplesStrictly) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::vector<Case> cases = {
      {R"({"id":"a","source":"my address","replacement":"1 Main St"})", ""},
      {R"(["a","my address","1 Main St"])", ""},
      {R"({"id":"a","source":"s"})", "missing field `replacement`"},
      {R"({"id":"a","source":"s","replacement":"r","extra":1})",
       "unknown field `extra`, expected one of `id`, `source`, `replacement`"},
      {R"(["a","s"])", "invalid length 2, expected struct ReplacementRule with 3 elements"},
      {R"(["a","s",3])", "invalid type: integer `3`, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected struct ReplacementRule"},
  };
  for (const auto& c : cases) {
    ReplacementRule rule;
    auto r = json::read(c.text, rule);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      EXPECT_EQ(rule, (ReplacementRule{"a", "my address", "1 Main St"}));
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
  ReplacementRule duplicate;
  EXPECT_FALSE(json::read(R"({"id":"a","id":"b","source":"s","replacement":"r"})", duplicate).has_value());
  EXPECT_EQ(json::to_compact(to_value({"a", "s", "r"})), R"({"id":"a","source":"s","replacement":"r"})");
  EXPECT_EQ(rules_from_value(json::parse(R"([["a","s","r"],{"id":"b","source":"t","replacement":"u"}])").value()),
            (std::vector<ReplacementRule>{{"a", "s", "r"}, {"b", "t", "u"}}));
  EXPECT_EQ(rules_from_value(json::parse(R"([["a","s","r"],{"id":"b"}])").value()), std::nullopt);
  EXPECT_EQ(rules_from_value(json::parse(R"({"id":"a","source":"s","replacement":"r"})").value()), std::nullopt);
}

TEST(CanonicalReplacements, ValidatesAndNormalises) {
  struct Case {
    std::vector<ReplacementRule> rules;
    std::string error;
  };
  const std::string long_phrase(121, 'p');
  const std::string long_text(501, 't');
  const std::vector<Case> cases = {
      {numbered(100), ""},
      {numbered(101), "Use at most 100 replacement rules."},
      {{{"a", "  ", "x"}}, "Each replacement needs the words to listen for and what to type instead."},
      {{{"a", "hi", " \n "}}, "Each replacement needs the words to listen for and what to type instead."},
      {{{"a", "Open AI", "x"}, {"b", "open  ai", "y"}}, "Each replacement needs its own phrase to listen for."},
      {{{"a", "one", "x"}, {"a", "two", "y"}}, "Each replacement needs its own phrase to listen for."},
      {{{"", "one", "x"}}, "Each replacement needs its own phrase to listen for."},
      {{{"a", long_phrase, "x"}}, "A replacement phrase or its text is too long."},
      {{{"a", "p", long_text}}, "A replacement phrase or its text is too long."},
      {{{"a", std::string(120, 'p'), std::string(500, 't')}}, ""},
  };
  for (const auto& c : cases) {
    auto r = canonical_replacements(c.rules);
    if (c.error.empty())
      EXPECT_TRUE(r.has_value()) << r.error();
    else
      EXPECT_EQ(error_of(r), c.error);
  }
  auto r = canonical_replacements({{"id 1", "  My \t Address ", "  1 Main St\n"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->front(), (ReplacementRule{"id 1", "My Address", "1 Main St"}));
}

TEST(CanonicalVocabulary, ValidatesAndNormalises) {
  std::vector<std::string> ninety(90);
  for (std::size_t i = 0; i < ninety.size(); ++i) ninety[i] = fmt::format("term{}", i);
  auto ninety_one = ninety;
  ninety_one.push_back("extra");
  EXPECT_TRUE(canonical_vocabulary(ninety).has_value());
  EXPECT_EQ(error_of(canonical_vocabulary(ninety_one)), "Use at most 90 vocabulary terms.");
  EXPECT_EQ(error_of(canonical_vocabulary({"Kubernetes", " kubernetes "})),
            "Vocabulary terms must be non-empty and different from each other.");
  EXPECT_EQ(error_of(canonical_vocabulary({" "})), "Vocabulary terms must be non-empty and different from each other.");
  EXPECT_EQ(error_of(canonical_vocabulary({std::string(51, 'x')})), "Keep vocabulary terms under 50 characters.");
  EXPECT_EQ(canonical_vocabulary({std::string(50, 'x'), "  Post  gres "}).value(),
            (std::vector<std::string>{std::string(50, 'x'), "Post gres"}));
}

TEST(CompiledReplacements, AppliesWholePhrasesLongestFirst) {
  auto compiled = CompiledReplacements::create({
      {"1", "my address", "1 Main St"},
      {"2", "new york", "NY"},
      {"3", "new york city", "NYC"},
      {"4", "node.js (beta)", "Node"},
      {"5", "  ", "ignored"},
      {"6", "caf\u00E9", "Caf\u00E9 Bleu"},
  });
  ASSERT_TRUE(compiled.has_value());
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"send it to my address please", "send it to 1 Main St please"},
      {"send it to My Address", "send it to 1 Main St"},
      {"my addresses", "my addresses"},
      {"I love new york city", "I love NYC"},
      {"new york", "NY"},
      {"try node.js (beta) now", "try Node now"},
      {"try nodexjs (beta) now", "try nodexjs (beta) now"},
      {"renew york", "renew york"},
      {"meet at caf\u00E9.", "meet at Caf\u00E9 Bleu."},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled->apply(c.text).text, c.expected) << c.text;

  // The ranges point at the inserted texts in the output.
  auto out = compiled->apply("new york to my address");
  EXPECT_EQ(out.text, "NY to 1 Main St");
  ASSERT_EQ(out.ranges.size(), 2u);
  EXPECT_EQ(out.text.substr(out.ranges[0].first, out.ranges[0].second - out.ranges[0].first), "NY");
  EXPECT_EQ(out.text.substr(out.ranges[1].first, out.ranges[1].second - out.ranges[1].first), "1 Main St");

  EXPECT_FALSE(CompiledReplacements::create({}).has_value());
  EXPECT_FALSE(CompiledReplacements::create({{"1", " ", "x"}}).has_value());
}

TEST(CompiledReplacements, OutputRangesSurviveProtection) {
  auto compiled = CompiledReplacements::create({{"1", "sig", "ada@example.com"}});
  ASSERT_TRUE(compiled.has_value());
  auto out = compiled->apply("end with sig");
  auto p = protect_text_keeping(out.text, "00000000-0000-4000-8000-000000000000", out.ranges);
  ASSERT_EQ(p.placeholders.size(), 1u);
  EXPECT_NE(p.placeholders[0].text.find("_REPLACEMENT_1"), std::string::npos);
  EXPECT_EQ(p.placeholders[0].value, "ada@example.com");
}

}  // namespace
}  // namespace quorbit::core::dictation
