// The command dispatcher through the shell's routing: exact names, arguments by key with
// the exact failure sentences, results and failures, and asynchronous overlap.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "desktop/dispatch/dispatcher.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::dispatch {
namespace {

using window_shell::HeadlessBackend;

// Sends requests through the headless shell and compares the answers with exact text. A test
// builds a Harness, installs a CommandTable behind the app's command handler, and then calls
// commands by name, window and JSON arguments. The harness turns the reply callback into a
// blocking return, so most tests read as plain calls. Counter is managed by the app and handed to
// command bodies, which lets a test tell a refused request from one whose body ran. The table must
// be installed before the first call.
enum class Format { png, jpeg };
// The order must follow the enumerators, because save_image below indexes this array with the
// enum's value: jpeg is 1 and gives "jpeg". The names are also the ones listed in the failure for
// an unknown variant.
constexpr std::array<std::string_view, 2> format_names{"png", "jpeg"};
json::Result<void> decode(const json::Value& v, Format& out) { return json::decode_enum(v, out, format_names); }

// Atomic because command bodies raise it while the test's own thread reads it.
struct Counter {
  std::atomic<int> calls{0};
};

// Returned by a command that succeeds, so the failure arises only when its result is turned into
// JSON.
struct Unencodable {};
void to_json(json::Value&, const Unencodable&) { throw std::runtime_error("cannot encode this value"); }

struct Harness {
  Harness() : app(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{})) {
    // The counter is managed before any request is routed, since commands with a State<Counter>
    // parameter look it up in the app.
    app.handle().manage(std::make_shared<Counter>());
    (void)app.handle().create_window({.label = "library"});
  }

  // Routes one request as a page would send it and waits for the answer.
  window_shell::Answer call(std::string name, json::Value args = json::Value::object(), bool with_key = true,
                            std::string window = "library") {
    // The reply callback refers to this local promise, so the function must not return before the
    // answer has come. The wait has no time limit: a request that is never answered hangs the test
    // instead of failing it.
    std::promise<window_shell::Answer> promise;
    auto future = promise.get_future();
    app.route({name, std::move(args), std::move(window), "page-1", with_key ? app.handle().page_key() : "",
               window_shell::Reply(name, [&](window_shell::Answer a) { promise.set_value(std::move(a)); })});
    return future.get();
  }
  // A wrong kind of answer is recorded with its body and the test goes on, so one run can show
  // several mismatches.
  std::string failure(std::string name, json::Value args = json::Value::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::failure) << answer.body;
    return answer.failure_text();
  }
  // Gives the JSON text, not the decoded value: a command returning r1 is compared with "r1"
  // including its quotes.
  std::string result(std::string name, json::Value args = json::Value::object()) {
    auto answer = call(std::move(name), std::move(args));
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::json) << answer.body;
    return answer.body;
  }

  window_shell::App app;
  Counter& counter() { return app.handle().state<Counter>(); }
};

// The gate is borrowed, not owned, and must outlive every call to slow. Without a gate, slow
// answers at once for any number.
CommandTable test_table(std::latch* gate = nullptr) {
  const Callers pages{"library"};  // the harness's page
  CommandTable table;
  table.sync("get_settings", pages, [] { return json::Value{{"theme", "dark"}}; });
  table.sync(
      "stop_recording", pages,
      [](const std::string& id, Counter& c) {
        ++c.calls;
        // The descriptors after the body fill its parameters by position: requestId goes to id,
        // the managed counter to c. Reordering one list means reordering the other.
        return id;
      },
      Arg<std::string>{"requestId"}, State<Counter>{"state"});
  // The optional type is what makes the key optional; a plain std::int64_t here would turn a
  // missing limit into a failure.
  table.sync(
      "optional_arg", pages,
      [](std::optional<std::int64_t> limit) { return limit ? json::Value(*limit) : json::Value("absent"); },
      Arg<std::optional<std::int64_t>>{"limit"});
  table.sync(
      "save_image", pages,
      [](Format f, std::uint32_t quality) { return fmt::format("{}:{}", format_names[int(f)], quality); },
      Arg<Format>{"format"}, Arg<std::uint32_t>{"quality"});
  table.sync("nothing", pages, [] {});
  table.sync("fails", pages, []() -> std::expected<int, std::string> { return std::unexpected("The folder is gone"); });
  table.sync("throws", pages, []() -> int { throw std::runtime_error("boom"); });
  table.sync("unencodable", pages, [] { return Unencodable{}; });
  // The explicit length is needed because the first byte is zero: built from the bare literal, the
  // string would be empty.
  table.sync("get_color_picker_pixels", pages, [] { return Bytes{std::string("\x00\x01\xff", 3)}; });
  table.sync(
      "whoami", pages, [](const window_shell::AppHandle&, const std::string& window) { return window; }, App{},
      Window{});
  // The harness manages no std::string, so this body is never reached.
  table.sync(
      "needs_missing_state", pages, [](std::string&) { return 1; }, State<std::string>{"text"});
  table.async(
      "slow", pages,
      [gate](std::int64_t n) {
        // Only the call with n = 1 waits, and it blocks the thread it runs on. The overlap test
        // therefore needs a second thread free for n = 2.
        if (n == 1 && gate) gate->wait();
        return n;
      },
      Arg<std::int64_t>{"n"});
  return table;
}

// The handler's closure shares ownership of the dispatcher, so the dispatcher and its table live
// on after this function returns.
void install(Harness& h, CommandTable table) {
  auto dispatcher = std::make_shared<Dispatcher>(std::move(table));
  h.app.set_command_handler([dispatcher](const window_shell::AppHandle& app, window_shell::IpcRequest& r) {
    return dispatcher->dispatch(app, r);
  });
}

TEST(Dispatcher, AWindowTheRowDoesNotNameIsRefusedBeforeAnythingElse) {
  Harness h;
  CommandTable table;
  // One body serves all four rows, so the counter sums the admitted calls over every command.
  auto count = [](Counter& c, const std::string& id) {
    ++c.calls;
    return id;
  };
  // The star stands for the rest of the name after the dash: editor-7 is admitted and editorial is
  // not. The refusing sentence replaces the general ACL one.
  table.sync("save_editor_now", Callers{"editor", "editor-*"}.refusing("This window is not an editor."), count,
             State<Counter>{"state"}, Arg<std::string>{"id"});
  // The bar joins two caller lists, and a window named in either may call.
  table.async("set_setting", Callers{"settings"} | Callers{"onboarding"}, count, State<Counter>{"state"},
              Arg<std::string>{"id"});
  table.sync("symbol_images", Callers{"*"}, count, State<Counter>{"state"}, Arg<std::string>{"id"});
  table.sync("capture_region", Callers{}, count, State<Counter>{"state"}, Arg<std::string>{"id"});  // names no window
  install(h, std::move(table));
  // Both placeholders take the command's name. The text is a run-time string, hence fmt::runtime
  // where it is filled in.
  const std::string missing = "invalid args `id` for command `{}`: command {} missing required key id";
  struct Case {
    std::string command, window;
    json::Value args;
    std::string answer;  // the failure sentence, or the result's JSON
  };
  // The first row is wrong twice, in its window and in its missing id. Getting the window's
  // sentence shows that callers are checked before arguments are built; editor-7, with the same
  // empty arguments, gets as far as the missing key.
  const Case cases[] = {
      {"save_editor_now", "library", json::Value::object(), "This window is not an editor."},
      {"save_editor_now", "editorial", {{"id", "a"}}, "This window is not an editor."},
      {"save_editor_now", "editor-7", json::Value::object(),
       fmt::format(fmt::runtime(missing), "save_editor_now", "save_editor_now")},
      {"save_editor_now", "editor", {{"id", "a"}}, "\"a\""},
      {"set_setting", "preview-1", {{"id", "a"}}, "Command set_setting not allowed by ACL"},
      {"set_setting", "onboarding", {{"id", "b"}}, "\"b\""},
      {"symbol_images", "voice-overlay-shared", {{"id", "c"}}, "\"c\""},
      {"capture_region", "library", {{"id", "d"}}, "Command capture_region not allowed by ACL"},
      {"capture_region", "", {{"id", "d"}}, "Command capture_region not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.command, c.args, true, c.window);
    EXPECT_EQ(answer.kind == window_shell::Answer::Kind::failure ? answer.failure_text() : answer.body, c.answer)
        << c.command << " from " << c.window;
  }
  // The three are editor with a, onboarding with b and voice-overlay-shared with c. The call from
  // editor-7 was admitted but failed on its argument before the body.
  EXPECT_EQ(h.counter().calls, 3);  // only the admitted calls with their argument
}

TEST(Dispatcher, NamesMatchExactly) {
  Harness h;
  install(h, test_table());
  EXPECT_EQ(h.result("get_settings"), R"({"theme":"dark"})");
  EXPECT_EQ(h.failure("Get_settings"), "Command Get_settings not found");
  // The trailing space is part of the name and is echoed back, which is why the sentence has two
  // spaces before "not".
  EXPECT_EQ(h.failure("get_settings "), "Command get_settings  not found");
  EXPECT_EQ(h.failure("get_setting"), "Command get_setting not found");
}

TEST(Dispatcher, ArgumentsAreBuiltByKeyInOrderWithExactSentences) {
  Harness h;
  install(h, test_table());
  EXPECT_EQ(h.failure("stop_recording"),
            "invalid args `requestId` for command `stop_recording`: command stop_recording missing required key "
            "requestId");
  EXPECT_EQ(h.counter().calls, 0);  // the body never ran
  // Keys that the command does not name, such as extra, are ignored.
  EXPECT_EQ(h.result("stop_recording", {{"requestId", "r1"}, {"extra", 1}}), "\"r1\"");
  EXPECT_EQ(h.counter().calls, 1);

  struct Case {
    json::Value args;
    std::string answer;  // JSON text of the result or the failure sentence
  };
  // An explicit null and a missing key both give an empty optional. A string is not converted to a
  // number, even when it spells one.
  const std::vector<Case> cases = {
      {{{"limit", nullptr}}, "\"absent\""},
      {json::Value::object(), "\"absent\""},
      {{{"limit", 5}}, "5"},
      {{{"limit", "5"}}, "invalid args `limit` for command `optional_arg`: invalid type: string \"5\", expected i64"},
  };
  for (const auto& c : cases) {
    auto answer = h.call("optional_arg", c.args);
    EXPECT_EQ(answer.kind == window_shell::Answer::Kind::failure ? answer.failure_text() : answer.body, c.answer);
  }
  // The first parameter that cannot be built is the one reported.
  EXPECT_EQ(h.failure("save_image", {{"format", "gif"}}),
            "invalid args `format` for command `save_image`: unknown variant `gif`, expected `png` or `jpeg`");
  // -1 is an integer, so the type is accepted and the range is what fails: the sentence says
  // "invalid value", not "invalid type".
  EXPECT_EQ(h.failure("save_image", {{"format", "png"}, {"quality", -1}}),
            "invalid args `quality` for command `save_image`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(h.result("save_image", {{"format", "jpeg"}, {"quality", 85}}), "\"jpeg:85\"");
  EXPECT_EQ(h.result("whoami"), "\"library\"");
  EXPECT_EQ(h.failure("needs_missing_state"), "state not managed for field `text` on command `needs_missing_state`");
}

TEST(Dispatcher, ResultsAndFailuresAreAnsweredAsTheCommandGaveThem) {
  Harness h;
  install(h, test_table());
  EXPECT_EQ(h.result("nothing"), "null");
  EXPECT_EQ(h.failure("fails"), "The folder is gone");
  EXPECT_EQ(h.failure("unencodable"), "JSON error: cannot encode this value");
  // Uses call directly, because result expects a JSON answer and raw bytes come back as a kind of
  // their own.
  auto bytes = h.call("get_color_picker_pixels");
  EXPECT_EQ(bytes.kind, window_shell::Answer::Kind::bytes);
  EXPECT_EQ(bytes.body, std::string("\x00\x01\xff", 3));
  // A body that throws still answers, once, and the next call is unaffected.
  EXPECT_EQ(h.failure("throws"), "Quorbit could not finish throws. Please try again.");
  EXPECT_EQ(h.result("get_settings"), R"({"theme":"dark"})");
}

TEST(Dispatcher, OverlappingAsyncCallsAnswerIndependently) {
  Harness h;
  std::latch gate(1);
  install(h, test_table(&gate));
  // The first request is routed by hand. Through call it would block this thread, which is the one
  // that has to open the gate.
  std::promise<window_shell::Answer> first;
  auto first_answer = first.get_future();
  h.app.route({"slow",
               {{"n", 1}},
               "library",
               "p",
               h.app.handle().page_key(),
               window_shell::Reply("slow", [&](window_shell::Answer a) { first.set_value(std::move(a)); })});
  // The second call answers while the first still waits on the gate.
  EXPECT_EQ(h.result("slow", {{"n", 2}}), "2");
  // A zero wait only polls. The check is an EXPECT so that the test still reaches count_down;
  // returning early would leave the first call waiting on the gate.
  EXPECT_EQ(first_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  gate.count_down();
  EXPECT_EQ(first_answer.get().body, "1");
}

// An underscore is dropped and the letter after it capitalised; a name without one is unchanged.
TEST(Dispatcher, CamelCaseKeys) {
  EXPECT_EQ(camel_case("request_id"), "requestId");
  EXPECT_EQ(camel_case("include_pinned"), "includePinned");
  EXPECT_EQ(camel_case("id"), "id");
}

}  // namespace
}  // namespace quorbit::desktop::dispatch
