// Scrubbing secrets out of the debug report, the report's layout and the support mail.
#include "core/debug_report/debug_report.h"

#include <map>

#include <gtest/gtest.h>

namespace quorbit::core::debug_report {
namespace {

using json::Value;

// Pins the observable text of the debug report module with literal inputs and expected strings.
// The scrubbing tests run pattern-based and environment-based removal separately, each on plain
// strings. The report tests start from a fresh sample() value, change only the fields they are
// about and read the text that build_report returns. The last test checks the mail link byte for
// byte, because the encoding has to survive unchanged into a URL.
TEST(ScrubSecrets, ReplacesTokensAndSecretAssignments) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Several rows come in pairs around a limit: eight characters after "Bearer " are replaced and
  // seven stay, and "sk_live_" goes with eight characters behind it but stays with three. The row
  // with the final period shows that a token ends before punctuation, which is kept.
  const Case cases[] = {
      {"OPENAI_API_KEY=abc123456789", "OPENAI_API_KEY=«redacted»"},
      {"  detail\n   MY_API_KEY =  value here", "  detail\n   MY_API_KEY =  «redacted»"},
      {"client_secret=hunter2", "client_secret=«redacted»"},       // any case
      {"OPENAI_API_KEY: abc", "OPENAI_API_KEY: abc"},              // a colon is no assignment
      {"export OPENAI_API_KEY=abc", "export OPENAI_API_KEY=abc"},  // text before the name
      {"auth: Bearer abcdefgh tail", "auth: «redacted» tail"},
      {"auth: Bearer abcdefg", "auth: Bearer abcdefg"},  // 7 characters stay
      {"key sk_live_abcd1234 and sk_test_ABCDEFGH9", "key «redacted» and «redacted»"},
      {"sk_live_abc", "sk_live_abc"},
      {"whsec_0123456789abc.", "«redacted»."},
      {"ACCOUNT_ID=1\nnext line", "ACCOUNT_ID=«redacted»\nnext line"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed input names
  // the row that failed.
  for (const auto& c : cases) EXPECT_EQ(scrub_secrets(c.in), c.out) << c.in;
}

TEST(ScrubSecrets, EnvironmentValuesGoEverywhereEvenInsideWords) {
  // The two names cover a value to replace and a variable that is set but empty; the secret
  // variables left out of the map cover the unset case. An empty search text would match at every
  // position, so it must be skipped.
  std::map<std::string, std::string, std::less<>> env{{"OPENAI_API_KEY", "zzzz9999"}, {"ANTHROPIC_API_KEY", ""}};
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // The second hit sits between "b" and "c": the value is replaced as a plain substring, with no
  // word boundary needed.
  EXPECT_EQ(redact_environment("a zzzz9999 bzzzz9999c", lookup), "a «redacted» b«redacted»c");
  EXPECT_EQ(redact_environment("nothing here", lookup), "nothing here");
}

// Returns a new value on each call, so a test may change its copy without affecting the others.
// The lists of entries, requests and unpriced models start empty.
ReportInputs sample() {
  ReportInputs in;
  in.version = "1.2.3";
  in.bundle = "quorbit";
  in.executable = "/usr/bin/quorbit-desktop";
  in.platform = "OS: Debian";
  in.settings = Value{{"a", 1}};
  in.runtime = Value{{"state", "stopped"}};
  in.windows = {"library: visible=true focused=false size=(10, 20)"};
  in.activity = Value{{"entries", Value::array()},
                      {"usage",
                       {{"requests", 2},
                        {"free_turns", 1},
                        {"input_tokens", 30},
                        {"output_tokens", 4},
                        {"known_cost_usd", 0.5},
                        {"unpriced_models", Value::array()}}},
                      {"requests", Value::array()}};
  in.tail = {"first", "second"};
  return in;
}

TEST(DebugReport, LayoutWithNoRequestsAndNoUnpricedModels) {
  auto text = build_report(sample());
  ASSERT_TRUE(text);
  // Compares the whole text, so a lost blank line or a moved section fails here. Empty lists leave
  // their headings in place, "unpriced: " keeps its trailing space, 0.5 is written as $0.5000, and
  // nothing follows "second".
  EXPECT_EQ(
      *text,
      "# Quorbit debug report\n\n"
      "## App and system\nversion=1.2.3 bundle=quorbit executable=/usr/bin/quorbit-desktop\nOS: Debian\n\n"
      "## Settings\n{\n  \"a\": 1\n}\n\n"
      "## Local runtime\n{\"state\":\"stopped\"}\n\n"
      "## Windows\nlibrary: visible=true focused=false size=(10, 20)\n\n"
      "## Session cost\n2 requests, 1 local stages, 30 input / 4 output tokens, $0.5000 known cost; unpriced: \n\n"
      "## Live requests\n"
      "\n## Activity (newest first)\n"
      "\n## Activity event tail (this launch)\nfirst\nsecond");
}

TEST(DebugReport, EntriesWithAndWithoutTurnAndLiveRequests) {
  auto in = sample();
  // The entries differ in turn and timestamp: turn 3 prints " R3" while a null turn prints
  // nothing, and the half millisecond is kept while the whole number gets no decimals.
  in.activity["entries"] =
      Value::array({Value{{"kind", "ai"},
                          {"timestamp", 1714550400000.5},
                          {"turn", 3},
                          {"status", "failed"},
                          {"instruction", "Circle it"},
                          {"detail", "Timed out."},
                          {"details", Value::array({Value{{"label", "model"}, {"value", "gemma"}}})}},
                    Value{{"kind", "local"},
                          {"timestamp", 1714550400000},
                          {"turn", nullptr},
                          {"status", "completed"},
                          {"instruction", "Blur"},
                          {"details", Value::array()}}});
  in.activity["requests"] = Value::array(
      {Value{{"owner", "editor-1"}, {"id", "x"}, {"turn", 2}, {"status", "queued"}, {"instruction", "Box it"}}});
  in.activity["usage"]["unpriced_models"] = Value::array({"a", "b"});
  auto text = build_report(in);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("unpriced: a, b\n"), std::string::npos);
  // The heading is part of the search text, so the request must stand directly below it.
  EXPECT_NE(text->find("## Live requests\neditor-1 R2 [queued] Box it\n"), std::string::npos);
  EXPECT_NE(text->find("- [ai] 1714550400000.5 R3 [failed] Circle it\n  result: Timed out.\n  model: gemma\n"),
            std::string::npos);
  EXPECT_NE(text->find("- [local] 1714550400000 [completed] Blur\n"), std::string::npos);
}

TEST(DebugReport, SettingsThatCannotBeWrittenStopTheReport) {
  auto in = sample();
  // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, which makes the JSON writer fail.
  in.settings = Value{{"bad", std::string("\xff\xfe")}};
  auto text = build_report(in);
  // ASSERT stops the test here if a text came back, since error() may only be read when there is
  // no value.
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

TEST(SupportMail, EncodesSubjectAndBodyByteByByte) {
  EXPECT_EQ(percent_encode("a b\n.~-_é"), "a%20b%0A.~-_%C3%A9");
  auto link = support_mail("help@example.org", "1.2.3");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(
      link.rfind("mailto:help@example.org?subject=Quorbit%201.2.3%20problem%20report&body=What%20happened%3A%0A%0A%0A"
                 "What%20you%20expected%20instead%3A%0A%0A%0ADebug%20report%20%28it%27s%20on",
                 0),
      0u);
  EXPECT_TRUE(link.ends_with("read%20it%20over%20first%29%3A%0A%0A"));
  EXPECT_EQ(mail_failure("help@example.org"),
            "Your email app could not be opened. Write to help@example.org and paste the report.");
}

}  // namespace
}  // namespace quorbit::core::debug_report
