// Protected spans: what is cut out before a model sees the text, and what answers are
// accepted when the values are put back.
#include "core/dictation/protect.h"

#include <gtest/gtest.h>

namespace quorbit::core::dictation {
namespace {

constexpr std::string_view kNonce = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kPrefix = "\u27E6QUORBIT_PRIVATE_0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D_";

std::string ph(std::string_view kind, int ordinal) {
  return kPrefix + std::string(kind) + "_" + std::to_string(ordinal) + "\u27E7";
}

TEST(ProtectText, FindsEachKindOfPrivateValue) {
  struct Case {
    std::string text;
    std::string kind;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"mail ada@example.co.uk today", "EMAIL", "ada@example.co.uk"},
      {"open /home/ada/notes/plan.txt now", "HOME_PATH", "/home/ada/notes/plan.txt"},
      {"open /Users/ada now", "HOME_PATH", "/Users/ada"},
      {"card 4111 1111 1111 1111 ok", "PAYMENT_CARD", "4111 1111 1111 1111 "},
      {"key sk-abcdefghijklmnop1234 end", "API_CREDENTIAL", "sk-abcdefghijklmnop1234"},
      {"auth Bearer ghp_abcdefghijklmnopqrst end", "API_CREDENTIAL", "Bearer ghp_abcdefghijklmnopqrst"},
      {"tok xoxb-1234567890-abc end", "API_CREDENTIAL", "xoxb-1234567890-abc"},
      {"jwt eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJlX3g end", "API_CREDENTIAL",
       "eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJlX3g"},
      {"x -----BEGIN RSA PRIVATE KEY-----\nMIIB\nabc\n-----END RSA PRIVATE KEY----- y", "PRIVATE_KEY",
       "-----BEGIN RSA PRIVATE KEY-----\nMIIB\nabc\n-----END RSA PRIVATE KEY-----"},
  };
  for (const auto& c : cases) {
    auto p = protect_text(c.text, kNonce);
    ASSERT_EQ(p.placeholders.size(), 1u) << c.text;
    EXPECT_EQ(p.placeholders[0].value, c.value) << c.text;
    EXPECT_EQ(p.placeholders[0].text, ph(c.kind, 1)) << c.text;
    EXPECT_EQ(p.text.find(c.value), std::string::npos) << c.text;
    EXPECT_EQ(p.restore(p.text, false).value(), c.text);
  }
}

TEST(ProtectText, LeavesOrdinaryTextAlone) {
  for (std::string_view text : {"call me at noon", "order 123456789012 arrived", "sk-short", ""}) {
    auto p = protect_text(text, kNonce);
    EXPECT_EQ(p.text, text);
    EXPECT_TRUE(p.placeholders.empty());
    EXPECT_EQ(p.restore("Anything at all.", false).value(), "Anything at all.");
    // An answer that makes up a placeholder of this request is still refused.
    EXPECT_FALSE(p.restore(ph("EMAIL", 1), true).has_value());
  }
}

TEST(ProtectText, KeptRangesWinOverOverlappingValuesAndOrdinalsCountAllKinds) {
  //                 0123456789012345678901234567890
  std::string text = "to bob@example.com and ada@example.com";
  // The kept range covers "bob@example" only: the e-mail span that overlaps it is dropped.
  auto p = protect_text_keeping(text, kNonce, {{3, 14}});
  ASSERT_EQ(p.placeholders.size(), 2u);
  EXPECT_EQ(p.placeholders[0].text, ph("REPLACEMENT", 1));
  EXPECT_EQ(p.placeholders[0].value, "bob@example");
  EXPECT_EQ(p.placeholders[1].text, ph("EMAIL", 2));
  EXPECT_EQ(p.text, "to " + ph("REPLACEMENT", 1) + ".com and " + ph("EMAIL", 2));
}

TEST(ProtectText, LongerSpanWinsAtTheSameStartThenEarlierKind) {
  // EMAIL "/home/ada@example.com" and HOME_PATH "/home/ada" start together.
  auto p = protect_text("/home/ada@example.com/docs", kNonce);
  ASSERT_EQ(p.placeholders.size(), 1u);
  EXPECT_EQ(p.placeholders[0].text, ph("EMAIL", 1));
  EXPECT_EQ(p.text, ph("EMAIL", 1) + "/docs");
  // Equal spans: the kind listed first is taken.
  auto q = protect_text("at /home/ada/a@b.io", kNonce);
  ASSERT_EQ(q.placeholders.size(), 1u);
  EXPECT_EQ(q.placeholders[0].text, ph("EMAIL", 1));
  EXPECT_EQ(q.placeholders[0].value, "/home/ada/a@b.io");
}

TEST(ProtectText, InvalidKeptRangesAreIgnored) {
  std::string text = "mail \u00E9 ada@example.com";  // \u00E9 occupies bytes 5 and 6
  for (KeptRange bad : {KeptRange{0, 999}, KeptRange{6, 7}, KeptRange{8, 8}, KeptRange{9, 3}}) {
    auto p = protect_text_keeping(text, kNonce, {bad});
    ASSERT_EQ(p.placeholders.size(), 1u);
    EXPECT_EQ(p.placeholders[0].text, ph("EMAIL", 1));
  }
}

TEST(ProtectText, PlaceholderAlreadyInTheTextGetsUnderscores) {
  std::string text = "mail a@b.io " + ph("EMAIL", 1);
  auto p = protect_text(text, kNonce);
  ASSERT_EQ(p.placeholders.size(), 1u);
  EXPECT_EQ(p.placeholders[0].text, ph("EMAIL", 1) + "_");
}

TEST(ProtectedTextRestore, RefusesDamagedAnswers) {
  auto p = protect_text("mail ada@example.com and bob@example.com", kNonce);
  ASSERT_EQ(p.placeholders.size(), 2u);
  const std::string a = ph("EMAIL", 1);
  const std::string b = ph("EMAIL", 2);
  EXPECT_EQ(p.restore("Mail " + b + " and " + a + ".", false).value(), "Mail bob@example.com and ada@example.com.");
  struct Case {
    std::string answer;
    bool dictation_ok;
    bool command_ok;
  };
  const std::vector<Case> cases = {
      {"Mail " + a + ", " + a + " and " + b + ".", false, false},    // repeated
      {"Mail " + a + ".", false, true},                              // dropped
      {"Mail " + a + " and " + ph("EMAIL", 3) + ".", false, false},  // ordinal changed
      {"Mail " + a + " and " + kPrefix + "EMAIL_2.", false, false},  // bracket lost
      {"Mail everyone.", false, true},
  };
  for (const auto& c : cases) {
    auto dictation = p.restore(c.answer, false);
    EXPECT_EQ(dictation.has_value(), c.dictation_ok) << c.answer;
    if (!dictation) {
      EXPECT_EQ(dictation.error(), "The model changed a protected value.");
    }
    EXPECT_EQ(p.restore(c.answer, true).has_value(), c.command_ok) << c.answer;
  }
  EXPECT_EQ(p.restore("Mail " + a + ".", true).value(), "Mail ada@example.com.");
}

TEST(IsWordConstituentAt, ApostrophesBelongOnlyInsideWords) {
  struct Case {
    std::string text;
    std::size_t index;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"don't", 3, true},     {"don\u2019t", 3, true},    {"dogs\u2019 bowl", 4, false},
      {"'quoted'", 0, false}, {"it'", 2, false},          {"a_b", 1, true},
      {"e\u0301", 1, true},                                                 // combining acute accent
      {"a-b", 1, false},      {"\u00E9t\u00E9", 0, true}, {"x", 1, false},  // end of text
      {"\u0663", 0, true},                                                  // Arabic-Indic digit three
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_word_constituent_at(c.text, c.index), c.expected) << c.text << " @" << c.index;
}

}  // namespace
}  // namespace quorbit::core::dictation
