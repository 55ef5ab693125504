// The loopback transport: the endpoint guard, retries, cancellation and decoding.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/model/tests/loopback.h"
#include "core/model/transport.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::model {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// The transport keeps its own copy in an unnamed namespace, so the text is spelled out again here.
// Changing the wording there must be matched here.
const std::string refusal =
    "Thinking model requests must stay on this computer. Remote AI endpoints are not supported.";

// The host has to equal a loopback literal. A name such as localhost is refused because its
// address depends on a lookup, and 127.0.0.1.example.com shows that a matching beginning is not
// enough. User names, passwords and fragments are refused even on the right host, while a query is
// accepted.
TEST(LoopbackGuard, AcceptsOnlyPlainHttpOnTheLoopbackAddress) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8765/v1/chat/completions?x=1", true},
      {"http://[::1]:8080/", true},
      {"http://127.0.0.1/", true},
      {"https://127.0.0.1:8765/", false},
      {"http://localhost:8765/", false},
      {"http://user@127.0.0.1:8765/", false},
      {"http://user:pw@127.0.0.1/", false},
      {"http://127.0.0.1:8765/path#fragment", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.example.com/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto result = require_loopback_endpoint(c.url);
    EXPECT_EQ(result.has_value(), c.accepted) << c.url;
    if (!result) {
      EXPECT_EQ(result.error().kind, RequestErrorKind::refused);
      EXPECT_EQ(result.error().message, refusal);
    }
  }
}

TEST(LoopbackGuard, RefusesBeforeAnyConnectionIsMade) {
  // A listener that nobody should ever reach: "localhost" resolves to it, but the guard
  // must refuse the name before a connection is attempted.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname reads
  // it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);

  Client client;
  auto request = JsonRequest::make("http://localhost:" + std::to_string(port) + "/v1/chat/completions", {{"a", 1}});
  int logged = 0;
  auto reply = client.send(request, RetryPolicy{}, {}, [&](const std::string&) { ++logged; });
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, refusal);
  // The refusal comes before the retry loop, so no attempt is made and nothing is logged.
  EXPECT_EQ(logged, 0);
  // This gives a wrongly opened connection time to arrive. The listener is non-blocking, so accept
  // then fails with EAGAIN at once when the queue is empty.
  std::this_thread::sleep_for(50ms);
  EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "a connection reached the listener";
  EXPECT_EQ(errno, EAGAIN);
  close(listener);
}

// 501 is the one server error left out of the 500 to 599 range, since repeating the request won't
// make the server implement it. 600 checks the upper edge.
TEST(RetryPolicy, RetryableStatuses) {
  for (int status : {408, 429, 500, 502, 503, 599}) EXPECT_TRUE(RetryPolicy::is_retryable_status(status)) << status;
  for (int status : {200, 404, 501, 600}) EXPECT_FALSE(RetryPolicy::is_retryable_status(status)) << status;
}

// The default policy starts at 300 ms and stops at 15 s. Attempt 6 gives 300 ms × 32 = 9600 ms,
// and attempt 7 would give 19.2 s, so it is capped. Attempt 0 counts as 1, and attempt 40 checks
// that a large number doesn't overflow the doubling. A readable Retry-After replaces the doubling
// but not the cap; "inf" and "soon" are unreadable and fall back to it.
TEST(RetryPolicy, DelaysDoubleUpToTheCapAndFollowRetryAfter) {
  RetryPolicy policy;
  // A fixed clock makes the date cases exact: this instant is 22:13:20 GMT on 14 November 2023, so
  // 22:13:30 is ten seconds ahead and 22:13:00 is already past, which gives zero.
  auto now = std::chrono::system_clock::from_time_t(1'700'000'000);
  struct Case {
    std::uint32_t attempt;
    std::optional<std::string_view> retry_after;
    std::chrono::nanoseconds expected;
  } cases[] = {
      {0, std::nullopt, 300ms},
      {1, std::nullopt, 300ms},
      {2, std::nullopt, 600ms},
      {6, std::nullopt, 9600ms},
      {7, std::nullopt, 15s},
      {40, std::nullopt, 15s},
      {1, " \t2.5 ", 2500ms},
      {1, "-3", 0ns},
      {1, "inf", 300ms},
      {3, "soon", 1200ms},
      {1, "120", 15s},
      {1, "Tue, 14 Nov 2023 22:13:30 GMT", 10s},  // ten seconds after `now`
      {1, "Tue, 14 Nov 2023 22:13:00 GMT", 0ns},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.delay_after_attempt_at(c.attempt, c.retry_after, now), c.expected)
        << "attempt " << c.attempt << " retry-after " << c.retry_after.value_or("none");
  }
}

// The largest unit that gives at least one whole unit is used, so 1500 ms turns into 1.5s while
// 300 ms keeps its unit.
TEST(RetryPolicy, DelaysAreWrittenWithTheirUnit) {
  EXPECT_EQ(format_delay(15s), "15s");
  EXPECT_EQ(format_delay(1500ms), "1.5s");
  EXPECT_EQ(format_delay(300ms), "300ms");
  EXPECT_EQ(format_delay(2500us), "2.5ms");
  EXPECT_EQ(format_delay(0ns), "0ns");
}

// send calls the sink on the calling thread before each back-off, so the plain vector needs no
// lock. The sink holds a pointer to the fixture and must not outlive it.
class SendTest : public ::testing::Test {
 protected:
  Client client;
  std::vector<std::string> log;
  LogSink sink() {
    return [this](const std::string& line) { log.push_back(line); };
  }
};

TEST_F(SendTest, RetriesAServerErrorOnceAndLogsIt) {
  LoopbackServer server;
  // Handlers run on the server's thread while the test body runs on its own, hence the atomic
  // counter.
  std::atomic<int> calls = 0;
  server.http().Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
    EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"a":1})");
    // Only the first call fails. The second attempt must carry the same header and body, which the
    // checks above verify on both calls.
    if (calls++ == 0) {
      response.status = 503;
      response.set_content("busy", "text/plain");
    } else {
      response.set_content(R"({"ok":true})", "application/json");
    }
  });
  server.start();
  auto request = JsonRequest::make(server.url("/v1/chat/completions"), {{"a", 1}});
  auto reply = client.send(request, RetryPolicy{}, {}, sink());
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"ok":true})");
  // The 1/1 counts retries, not attempts: the default policy allows two attempts, which is one
  // retry.
  EXPECT_EQ(log, std::vector<std::string>{"HTTP 503 from 127.0.0.1 — retry 1/1 in 300ms"});
}

// Running out of attempts on a 503 is not an error of send. The last reply comes back as a value,
// and check is what turns its status into an error, so callers need both steps.
TEST_F(SendTest, ReturnsTheLastReplyWhenAttemptsRunOutAndOneAttemptNeverRetries) {
  LoopbackServer server;
  std::atomic<int> calls = 0;
  server.http().Post("/p", [&](const httplib::Request&, httplib::Response& response) {
    ++calls;
    response.status = 503;
    response.set_content("busy " + std::to_string(calls.load()), "text/plain");
  });
  server.start();
  auto reply = client.send(JsonRequest::make(server.url("/p"), {}), RetryPolicy{}, {}, sink());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "busy 2");
  auto failed = check(reply->status, reply->body, "Local Model");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Local Model HTTP 503: busy 2");

  log.clear();
  RetryPolicy once;
  // The counter isn't reset, so "busy 3" proves that exactly one more request was made.
  once.max_attempts = 1;
  reply = client.send(JsonRequest::make(server.url("/p"), {}), once, {}, sink());
  EXPECT_EQ(reply->body, "busy 3");
  EXPECT_TRUE(log.empty());
}

// A refused connection is retried like a 503, but when attempts run out there is no reply to hand
// back, so the result is a transport error.
TEST_F(SendTest, AnUnreachableServerIsRetriedThenReported) {
  // Binding a socket and closing it again yields a port number on which nothing listens.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);  // the port is now closed: connections are refused
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto reply = client.send(JsonRequest::make(url, {}), RetryPolicy{}, {}, sink());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, RequestErrorKind::transport);
  EXPECT_EQ(reply.error().message, "Could not connect to the server.");
  EXPECT_EQ(log,
            std::vector<std::string>{"127.0.0.1 unreachable (Could not connect to the server.) — retry 1/1 in 300ms"});
}

// The two paths stop send at different points: /slow while it waits for the reply, /later during
// the ten-second pause its Retry-After asks for. Both have to end long before the server's own
// timing would let them.
TEST_F(SendTest, CancellationEndsASilentExchangeAndABackOffPromptly) {
  LoopbackServer server;
  server.http().Post("/slow", [](const httplib::Request&, httplib::Response& response) {
    std::this_thread::sleep_for(1s);
    response.set_content("{}", "application/json");
  });
  server.http().Post("/later", [](const httplib::Request&, httplib::Response& response) {
    response.status = 503;
    response.set_header("Retry-After", "10");
    response.set_content("busy", "text/plain");
  });
  server.start();
  for (const char* path : {"/slow", "/later"}) {
    CancelFlag flag;
    // The flag is captured by value here and in the check passed to send, so the test relies on
    // copies of a CancelFlag sharing one state. The jthread joins at the end of each round.
    std::jthread canceller([flag] {
      std::this_thread::sleep_for(200ms);
      flag.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto reply = client.send(
        JsonRequest::make(server.url(path), {}), RetryPolicy{}, [flag] { return flag.is_cancelled(); }, sink());
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error().message, "Cancelled.");
    // Cancelled after 200 ms; the transport notices within 25 ms (the benchmark gives
    // the precise figure), the bound here leaves room for a loaded machine.
    EXPECT_LT(elapsed, 200ms + 500ms) << path;
  }
  // A flag raised beforehand ends send at its first check, before the address is examined or a
  // connection opened.
  CancelFlag already;
  already.cancel();
  auto reply = client.send(
      JsonRequest::make(server.url("/slow"), {}), RetryPolicy{}, [already] { return already.is_cancelled(); }, sink());
  EXPECT_EQ(reply.error().kind, RequestErrorKind::cancelled);
}

// The closing fence is removed only when it is the very last line. In the second case a newline
// follows it, so the last line is empty and the fence stays. Text that doesn't begin with three
// backticks comes back unchanged, and a lone fence leaves nothing.
TEST(Decoding, MarkdownFences) {
  EXPECT_EQ(removing_markdown_fence("```json\n{\"a\":1}\n```"), "{\"a\":1}");
  EXPECT_EQ(removing_markdown_fence("```json\n{\"a\":1}\n```\n"), "{\"a\":1}\n```");
  EXPECT_EQ(removing_markdown_fence("{\"a\":1}"), "{\"a\":1}");
  EXPECT_EQ(removing_markdown_fence("``"), "``");
  EXPECT_EQ(removing_markdown_fence(""), "");
  EXPECT_EQ(removing_markdown_fence("```"), "");
}

TEST(Decoding, ModelContentToJson) {
  // Neither helper checks the outcome first: ok may be given only content that decodes, error only
  // content that fails.
  auto ok = [](const json::Value& content) { return *json_data_from_model_content(content, "Local Model"); };
  auto error = [](const json::Value& content) {
    return json_data_from_model_content(content, "Local Model").error().message;
  };
  EXPECT_EQ(ok(json::Value{{"b", 2}}), R"({"b":2})");
  EXPECT_EQ(ok(json::Value::array({1})), "[1]");
  // Text keeps its own spacing, as the blank after the colon shows, whereas structured content is
  // written out again in compact form.
  EXPECT_EQ(ok("  ```json\n{\"a\": 1}\n```  "), "{\"a\": 1}");
  EXPECT_EQ(ok("Here is the plan: {\"a\": {\"b\": 1}} hope it helps"), "{\"a\": {\"b\": 1}}");
  EXPECT_EQ(error(3), "Unexpected Local Model response: message content was not text or JSON");
  EXPECT_EQ(error(nullptr), "Unexpected Local Model response: message content was not text or JSON");
  EXPECT_EQ(error("no braces here"), "Unexpected Local Model response: message did not contain valid JSON");
  // Both braces are present, but the last closing one comes before the first opening one, so there
  // is no slice to try.
  EXPECT_EQ(error("} backwards {"), "Unexpected Local Model response: message did not contain valid JSON");
}

TEST(Decoding, StatusTopLevelAndRecords) {
  // A missing status passes as success, the same as a 2xx one.
  EXPECT_TRUE(check(std::nullopt, "", "Local Model"));
  EXPECT_TRUE(check(204, "", "Local Model"));
  std::string long_body(1000, 'x');
  // The body is cut to 400 characters, and one that isn't valid UTF-8 is dropped whole, leaving
  // the message with nothing after the colon.
  EXPECT_EQ(check(500, long_body, "Local Model").error().message, "Local Model HTTP 500: " + std::string(400, 'x'));
  EXPECT_EQ(check(500, "\xff\xfe", "Local Model").error().message, "Local Model HTTP 500: ");
  EXPECT_EQ(json_object("[1]", "Local Model").error().message,
            "Unexpected Local Model response: top level was not a JSON object");
  // Unparsable text and a valid array give the same message; the caller can't tell them apart.
  EXPECT_EQ(json_object("{", "Local Model").error().message,
            "Unexpected Local Model response: top level was not a JSON object");
  EXPECT_TRUE(json_object(R"({"a":1})", "Local Model"));

  auto bad = decode<std::map<std::string, int>>(R"({"a":"x"})", "Local Model", "annotation_plan");
  ASSERT_FALSE(bad);
  // Only the beginning is compared, which leaves the wording of the details after "invalid type"
  // open.
  EXPECT_TRUE(bad.error().message.starts_with(
      "Unexpected Local Model response: JSON did not match the annotation_plan schema: invalid type"))
      << bad.error().message;
}

// Log lines get the bare host, so the port, the path and the user's name and password stay out of
// them. A URL without a host gives a question mark.
TEST(Decoding, HostForLogLines) {
  auto host = [](const char* url) {
    JsonRequest request;
    request.url = url;
    return request.host();
  };
  EXPECT_EQ(host("http://127.0.0.1:8765/v1"), "127.0.0.1");
  EXPECT_EQ(host("http://u:p@example.com/x"), "example.com");
  EXPECT_EQ(host("no slashes"), "?");
  EXPECT_EQ(host("http:///path"), "?");
}

TEST(Errors, RemediesAndSentences) {
  // Each part gets its own remedy and the remedies are joined by a space. The second begins in
  // lower case because the sentence is built around the item's name.
  EXPECT_EQ(ai_error::local_model_missing({"llama-server", "Gemma 4 E2B model file"}).message,
            "Local model: llama-server is not installed. Install your distribution's llama.cpp package or build "
            "llama-server from llama.cpp and place it at /usr/local/bin/llama-server, or point QUORBIT_LLAMA_SERVER "
            "at a build of it. the Gemma 4 E2B model file is not downloaded. Download it in Settings.");
  EXPECT_EQ(ai_error::local_model_remedy("unknown local model x"), "unknown local model x.");
  EXPECT_EQ(ai_error::local_model_remedy("model file"), "the model file is not downloaded. Download it in Settings.");
  // One letter short of the "model file" ending, the item is unknown and is only given a full
  // stop.
  EXPECT_EQ(ai_error::local_model_remedy("odel file"), "odel file.");
  EXPECT_EQ(ai_error::local_server_failed("why").message, "Local model: llama-server did not start. why");
  EXPECT_EQ(ai_error::missing_configuration("Cloudflare", {"a", "b"}).message,
            "Missing Cloudflare configuration: a, b.");
  // The extra parentheses keep the comma inside the braces from being read as a separator of macro
  // arguments.
  EXPECT_FALSE((TransportError{TransportErrorKind::server_certificate_invalid, {}}).is_retried());
  EXPECT_TRUE((TransportError{TransportErrorKind::timed_out, {}}).is_retried());
}

// The lookups differ in one case. When the current variable is set but isn't UTF-8, env_var
// reports failure, while env_value_with goes on to the earlier name. The fallback exists just for
// names with the current prefix, so OTHER_TEST_VALUE has none.
TEST(Environment, FallsBackToTheEarlierPrefix) {
  unsetenv("QUORBIT_TEST_VALUE");
  setenv("TALVENMARK_TEST_VALUE", "old", 1);
  EXPECT_EQ(env_value_with("QUORBIT_TEST_VALUE"), "old");
  EXPECT_EQ(env_var_os("QUORBIT_TEST_VALUE"), "old");
  setenv("QUORBIT_TEST_VALUE", "new", 1);
  EXPECT_EQ(env_value_with("QUORBIT_TEST_VALUE"), "new");
  setenv("QUORBIT_TEST_VALUE", "\xff", 1);
  EXPECT_FALSE(env_var("QUORBIT_TEST_VALUE")) << "set but not UTF-8: no fallback";
  EXPECT_EQ(env_value_with("QUORBIT_TEST_VALUE"), "old");
  unsetenv("TALVENMARK_TEST_VALUE");
  unsetenv("QUORBIT_TEST_VALUE");
  EXPECT_EQ(env_value_with("QUORBIT_TEST_VALUE"), std::nullopt);
  EXPECT_EQ(env_value_with("OTHER_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace quorbit::core::model
