// The PCRE2 wrapper and the Unicode case mapping the request parsers rely on.
#include <gtest/gtest.h>

#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core {
namespace {

TEST(Regex, UnicodeClassesGroupsAndReplacement) {
  const auto word = regex::static_pattern(R"([\p{Alphabetic}\p{N}\p{M}]+)");
  std::vector<std::string_view> words;
  for (const auto& m : word.find_all("ÉTÉ 2024, don't e\u0301te")) words.push_back(*m.text(0));
  EXPECT_EQ(words, (std::vector<std::string_view>{"ÉTÉ", "2024", "don", "t", "e\u0301te"}));

  const auto named = regex::static_pattern(R"((?i)\blabel\s+it\s+(?P<c>.+)$)");
  auto m = named.find("Circle it and LABEL it Save");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text("c"), "Save");
  EXPECT_FALSE(m->text("missing"));
  EXPECT_FALSE(named.is_match("label it Save\n"));  // "$" is the very end only

  const auto space = regex::static_pattern(R"(\s+([,.;:!?]))");
  EXPECT_EQ(space.replace_all("Login , please .", "${1}"), "Login, please.");
  EXPECT_EQ(space.replace_first("a , b , c", "$1$$"), "a,$ b , c");
  const auto sep = regex::static_pattern(R"(\s*,\s*)");
  EXPECT_EQ(sep.split(",a , b,"), (std::vector<std::string_view>{"", "a", "b", ""}));
  // Unicode \b and \s: a no-break space separates words.
  EXPECT_TRUE(regex::static_pattern(R"(\bdon\b\s)").is_match("I don\u00a0t"));
  // A literal with pattern characters is matched as written.
  EXPECT_TRUE(regex::static_pattern(regex::escape("a.b(1)")).is_match("xa.b(1)"));
  EXPECT_FALSE(regex::static_pattern(regex::escape("a.b")).is_match("axb"));
  EXPECT_FALSE(regex::Regex::compile("(unclosed").has_value());
}

TEST(Regex, RunawayBacktrackingStopsAtTheLimit) {
  const auto evil = regex::static_pattern("^(a+)+$");
  EXPECT_FALSE(evil.is_match(std::string(40, 'a') + "b"));
}

TEST(UnicodeText, FullCaseMapping) {
  EXPECT_EQ(text::to_lower("ÉTÉ 2024 İ ΣΑΣ"), "été 2024 i\u0307 σασ");  // no final-sigma context
  EXPECT_EQ(text::to_upper("straße"), "STRASSE");
  EXPECT_EQ(text::upper_first("ßig"), "SSig");
  EXPECT_EQ(text::upper_first("total"), "Total");
  EXPECT_TRUE(text::has_upper("iPhone"));
  EXPECT_FALSE(text::has_upper("été"));
  EXPECT_EQ(text::length("é€😀"), 3u);
  EXPECT_EQ(text::collapse_spaces("  a \t b\u00a0 c  "), "a b c");
  EXPECT_EQ(text::trim_chars(" “Total”. ", U"“”."), "Total");
  EXPECT_EQ(text::to_lower("a\xff"
                           "B"),
            "a\xff"
            "b");  // invalid bytes pass through
}

}  // namespace
}  // namespace quorbit::core
