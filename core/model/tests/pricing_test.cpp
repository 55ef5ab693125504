// Token usage, session totals and prices.
#include <gtest/gtest.h>

#include "core/model/pricing.h"

namespace quorbit::core::model {
namespace {

// A TokenUsage lists input, cached input, output and reasoning tokens in that order. A reply with
// no usage object gives all zeros, not an error.
TEST(TokenUsage, ReadsTheReplyAndCountsOnlyWholeNumbers) {
  EXPECT_EQ(TokenUsage::from_chat_completions(json::Value::object()), TokenUsage{});
  json::Value reply = {{"usage",
                        {{"prompt_tokens", 12.0},
                         {"completion_tokens", 5},
                         {"prompt_tokens_details", {{"cached_tokens", 4}}},
                         {"completion_tokens_details", 7}}}};
  // 12.0 counts as a whole number. The completion details are the plain number 7 where an object
  // is expected, so reasoning falls back to 0 and the other three fields are still read.
  EXPECT_EQ(TokenUsage::from_chat_completions(reply), (TokenUsage{12, 4, 5, 0}));
  for (json::Value bad : {json::Value(12.5), json::Value(-3), json::Value("12"), json::Value(nullptr)}) {
    // A fraction, a negative number, a string and null each read as 0; nothing is rounded or
    // parsed.
    EXPECT_EQ(int_field(&bad), 0u) << bad.dump();
  }
  json::Value huge = 1e30;
  // 1e30 is far above the largest 64-bit value, about 1.8e19, so it is held at that maximum.
  EXPECT_EQ(int_field(&huge), std::numeric_limits<std::uint64_t>::max());
}

TEST(SessionUsage, RecordsOnlyUsageWithTokens) {
  SessionUsage session;
  // An all-zero usage neither counts as a request nor creates an entry for the model.
  session.record(TokenUsage{}, "local/x");
  EXPECT_EQ(session.requests, 0u);
  EXPECT_TRUE(session.tokens.empty());
  session.record(TokenUsage{0, 0, 5, 0}, "local/x");
  session.record(TokenUsage{3, 1, 2, 1}, "local/x");
  session.record(TokenUsage{1, 0, 1, 0}, "other");
  EXPECT_EQ(session.requests, 3u);
  // The two records for this model add up field by field: 0+3 input, 0+1 cached, 5+2 output, 0+1
  // reasoning. The total then adds the {1, 0, 1, 0} of the other model.
  EXPECT_EQ(session.tokens["local/x"], (TokenUsage{3, 1, 7, 1}));
  EXPECT_EQ(session.total_tokens(), (TokenUsage{4, 1, 8, 1}));
  session.freeTurns = 2;
  session.reset();
  EXPECT_EQ(session.requests + session.freeTurns + session.tokens.size(), 0u);
}

TEST(SessionUsage, PricesHostedModelsOnly) {
  SessionUsage session;
  session.record(TokenUsage{1'000'000, 400'000, 1'000'000, 0}, "@cf/zai-org/glm-5.3-flash");
  session.record(TokenUsage{10, 20, 0, 0}, "@cf/google/gemma-4-26b-a4b-it");  // more cached than input
  session.record(TokenUsage{5, 0, 5, 0}, "local/gemma-4-E2B-it");
  session.record(TokenUsage{5, 0, 5, 0}, "apple-intelligence");
  session.record(TokenUsage{5, 0, 5, 0}, "z-hosted");
  session.record(TokenUsage{5, 0, 5, 0}, "a-hosted");
  auto cost = session.cost({});
  // For the second model the uncached part of the input is held at 0, since 10 - 20 would be below
  // it. Its 20 cached tokens are charged at 0.1 per million.
  EXPECT_NEAR(cost.known_cost, 0.602 + 20 * 0.1 / 1e6, 1e-12);
  // The hosted names without a price come back sorted, although z-hosted was recorded first. The
  // local model and apple-intelligence are left out.
  EXPECT_EQ(cost.unpriced, (std::vector<std::string>{"a-hosted", "z-hosted"}));
}

TEST(Pricing, SettingsEntriesOverrideTheTable) {
  std::map<std::string, json::Value> settings = {
      {"ModelRate.@cf/zai-org/glm-5.3-flash", {{"input", 1}, {"output", 2}}},
      {"ModelRate.only-input", {{"input", 1}}},
      {"ModelRate.negative", {{"input", -1.5}, {"output", 2}, {"cachedInput", 0.5}}},
  };
  // Returning nullopt for an unknown key is what lets pricing fall back to its built-in table.
  DictionaryLookup lookup = [&](std::string_view key) -> std::optional<json::Value> {
    auto it = settings.find(std::string(key));
    if (it == settings.end()) return std::nullopt;
    return it->second;
  };
  // A ModelRate lists input, cached input and output. The entry has no cachedInput, so the input
  // price 1 is used for it.
  EXPECT_EQ(pricing::rate(lookup, "@cf/zai-org/glm-5.3-flash"), (ModelRate{1, 1, 2}));
  // An entry without an output price gives no rate at all.
  EXPECT_EQ(pricing::rate(lookup, "only-input"), std::nullopt);
  EXPECT_EQ(pricing::rate(lookup, "negative"), (ModelRate{-1.5, 0.5, 2}));
  EXPECT_EQ(pricing::rate(lookup, "@cf/google/gemma-4-26b-a4b-it"), (ModelRate{0.1, 0.1, 0.3}));
  // Model names are matched with their case, so @CF does not find the @cf entry.
  EXPECT_EQ(pricing::rate(lookup, "@CF/google/gemma-4-26b-a4b-it"), std::nullopt);
}

TEST(SessionUsage, JsonFormRoundTripsAndRequiresEveryKey) {
  SessionUsage session;
  session.record(TokenUsage{3, 1, 2, 0}, "b");
  session.record(TokenUsage{1, 0, 1, 0}, "a");
  session.freeTurns = 4;
  std::string text = json::to_compact(to_json(session));
  // Models are written in name order, so "a" comes first although "b" was recorded first.
  EXPECT_EQ(text, R"({"tokens":{"a":{"input":1,"cachedInput":0,"output":1,"reasoning":0},)"
                  R"("b":{"input":3,"cachedInput":1,"output":2,"reasoning":0}},"requests":2,"freeTurns":4})");
  SessionUsage back;
  ASSERT_TRUE(json::read(text, back));
  EXPECT_EQ(back.tokens, session.tokens);
  EXPECT_EQ(back.freeTurns, 4u);
  auto missing = json::read(R"({"tokens":{},"requests":1})", back);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `freeTurns`"), std::string::npos);
}

TEST(FormatG, ShortestOfSixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3, "3"},           {-2.5, "-2.5"},           {1e-5, "1e-05"},
               {123456, "123456"}, {1234567, "1.23457e+06"}, {0.0000123, "1.23e-05"},
               {0.5, "0.5"},       {123.456789, "123.457"},  {100, "100"},
               {0.0001, "0.0001"}, {999999.7, "1e+06"},      {0, "0"},
               {NAN, "nan"},       {-INFINITY, "-inf"}};
  // Six digits are kept: 1234567 becomes 1.23457e+06, and 999999.7 rounds up to a seventh digit
  // and so turns into 1e+06. Comparing text also lets the NaN case work, as NaN never equals
  // itself.
  for (const auto& c : cases) EXPECT_EQ(format_g(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace quorbit::core::model
