// The chat-completions request body and the reading of replies.
#include <gtest/gtest.h>

#include "core/model/chat.h"

namespace quorbit::core::model {
namespace {

// Checks the request body, the reading of replies and the timing summary against exact expected
// values, without a server. reply_with builds the usual reply, one choice with its content and
// finish reason, and the tests vary those parts or write malformed replies by hand. A null usage
// is left out of the reply entirely, which lets a test cover missing token counts.
json::Value reply_with(json::Value content, json::Value finish = "stop", json::Value usage = nullptr) {
  json::Value message = json::Value::object();
  message["content"] = std::move(content);
  json::Value choice = json::Value::object();
  choice["message"] = std::move(message);
  choice["finish_reason"] = std::move(finish);
  json::Value reply = json::Value::object();
  reply["choices"] = json::Value::array({std::move(choice)});
  if (!usage.is_null()) reply["usage"] = std::move(usage);
  return reply;
}

TEST(LocalClient, CompletionsUrlIgnoresTrailingSlashes) {
  for (const char* base : {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", "http://127.0.0.1:8765///"}) {
    EXPECT_EQ(local_client::completions_url(base), "http://127.0.0.1:8765/v1/chat/completions") << base;
  }
}

TEST(LocalClient, RequestBodyCarriesTheSchemaUnquotedAndKeysInOrder) {
  auto request =
      local_client::request("http://127.0.0.1:8766/", "sys \"x\"", "user", "annotation_plan", R"({"type":"object"})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, "http://127.0.0.1:8766/v1/chat/completions");
  EXPECT_EQ(request->timeout, std::chrono::seconds(120));
  EXPECT_EQ(request->headers, (Headers{{"Content-Type", "application/json"}}));
  // The body is compared as text, so key order counts: it is alphabetical at every level. The
  // schema string must appear as a nested object, while the quotes in the system prompt stay
  // escaped.
  EXPECT_EQ(request->body,
            R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":640,)"
            R"("messages":[{"content":"sys \"x\"","role":"system"},{"content":"user","role":"user"}],)"
            R"("response_format":{"json_schema":{"name":"annotation_plan","schema":{"type":"object"},"strict":true},)"
            R"("type":"json_schema"},"temperature":0})");
}

TEST(LocalClient, PlanJsonFromReplies) {
  // Content may be text inside a Markdown code fence or, in the next check, an object already
  // parsed; both give the same compact JSON.
  EXPECT_EQ(*local_client::plan_json(reply_with("```json\n{\"actions\":[]}\n```")), R"({"actions":[]})");
  EXPECT_EQ(*local_client::plan_json(reply_with(json::Value{{"actions", json::Value::array()}})), R"({"actions":[]})");

  auto error = [](const json::Value& reply) { return local_client::plan_json(reply).error().message; };
  // These three replies fail one level deeper each time: no choice at all, a choice that is a
  // number, then a message without content. The error names the level that was missing.
  EXPECT_EQ(error(json::Value{{"choices", json::Value::array()}}),
            "Unexpected Local Model response: no choices[0].message");
  EXPECT_EQ(error(json::Value{{"choices", json::Value::array({1})}}),
            "Unexpected Local Model response: no choices[0].message");
  EXPECT_EQ(error(json::Value{{"choices", json::Value::array({json::Value{{"message", json::Value::object()}}})}}),
            "Unexpected Local Model response: no choices[0].message.content");
  json::Value usage = {{"prompt_tokens", 15800}, {"completion_tokens", 640}};
  const std::string cut =
      "Unexpected Local Model response: the reply was cut off after {} tokens on a {}-token "
      "prompt. The server's per-slot context is too small for this screen; lasso a smaller area "
      "or raise -c.";
  auto expected = [&](int completion, int prompt) {
    std::string text = cut;
    // Each replace fills the leftmost "{}" still present, so the completion count must go in
    // before the prompt count.
    text.replace(text.find("{}"), 2, std::to_string(completion));
    text.replace(text.find("{}"), 2, std::to_string(prompt));
    return text;
  };
  // The content is a complete plan, yet the finish reason "length" alone makes it an error. The
  // next check has no usage, and both counts are then reported as 0.
  EXPECT_EQ(error(reply_with("{\"actions\":[]}", "length", usage)), expected(640, 15800));
  EXPECT_EQ(error(reply_with("{}", "length")), expected(0, 0));
}

TEST(LocalClient, DecodesThePlanIntoARecord) {
  auto plan = local_client::decode_plan_payload<std::map<std::string, std::vector<int>>>(
      reply_with("{\"actions\": [1, 2]}"), "annotation_plan");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->at("actions"), (std::vector<int>{1, 2}));
}

TEST(InferenceTimings, ReadsCountsStrictly) {
  EXPECT_FALSE(InferenceTimings::from_llama_timings(nullptr));
  json::Value not_object = 3;
  EXPECT_FALSE(InferenceTimings::from_llama_timings(&not_object));
  // A whole number written as 2.0 is accepted as 2. The negative count, the fraction, the text and
  // the absent time each become 0 without rejecting the rest, whereas a null pointer or a
  // non-object above gives no timings at all.
  json::Value timings = {{"prompt_n", 2.0}, {"cache_n", -1}, {"predicted_n", 2.5}, {"prompt_ms", "x"}};
  auto read = InferenceTimings::from_llama_timings(&timings);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (InferenceTimings{2, 0, 0, 0, 0}));
}

TEST(InferenceTimings, Summary) {
  // With both times zero there is no rate to compute, so the rates are left out, as is the cached
  // count.
  EXPECT_EQ((InferenceTimings{10, 0, 0, 5, 0}).summary(), "prompt 10 tok, gen 5 tok");
  // The prompt total is 200 evaluated plus 1000 cached. Its rate counts only the evaluated tokens:
  // 200 in 444.4 ms is 450 per second, and 85 in 2707 ms is 31.4.
  EXPECT_EQ((InferenceTimings{200, 444.4, 1000, 85, 2707}).summary(),
            "prompt 1200 tok, 1000 cached, 450 tok/s, gen 85 tok, 31.4 tok/s");
}

TEST(LocalClient, RawDiagnostics) {
  // A null finish reason is shown as "?". The finish line keeps the whole content on one line,
  // while the raw line starts at the first brace and so loses "line one".
  auto diagnostics = local_client::raw_response_diagnostics(reply_with("line one\n  {\"a\":\n1}\n", nullptr));
  ASSERT_TRUE(diagnostics);
  EXPECT_EQ(diagnostics->finish_line, "Local model finish_reason=? content=line one {\"a\": 1}");
  EXPECT_EQ(diagnostics->raw_line, "Local model raw: {\"a\": 1}");
  EXPECT_FALSE(local_client::raw_response_diagnostics(reply_with("{}", "length")));
  EXPECT_FALSE(local_client::raw_response_diagnostics(json::Value::object()));
  // Each run of white space becomes one space and the trailing one is dropped. The three escaped
  // bytes are U+2028, a line separator that would otherwise break the log line.
  EXPECT_EQ(local_client::flattened_for_log("a\r\n\n b \xE2\x80\xA8 c\f"), "a b c");
}

}  // namespace
}  // namespace quorbit::core::model
