// The helper program, run as a child process the way the desktop runs it: a request
// piped into standard input, one reply line and an exit status back. The shipped
// program is used where its Linux model answers; the scripted build stands in for an
// available system model.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "helpers/apple-intelligence/helper.h"

// Runs the helper as a real process and checks its reply line, its error output and its exit
// status. Tests describe a run in a Launch, and run() spawns the program, feeds it through pipes
// and returns an Outcome. Plain tests use the shipped program, while the ScriptedHelper fixture
// writes a JSON script for the scripted build and afterwards reads back the log of model calls.
// Each run is a new process, so the only state that runs of one test share is the fixture's
// temporary directory.
extern char** environ;

namespace quorbit::helpers::apple_intelligence {
namespace {

using core::json::Value;
namespace fs = std::filesystem;

// Compared byte for byte, including the final newline, so any change to the sentence or to the key
// order in the reply fails these tests.
const std::string kInvalid =
    R"({"type":"error","code":"invalid_request","message":"Expected one JSON request no larger than 1 MiB with a supported operation and nonempty plan fields."})"
    "\n";

// The status stays -1 until the child has been waited for. A child killed by SIGINT (signal 2) is
// reported as 128 + 2 = 130, the same value as a child that exits with 130 itself, so tests cannot
// tell the two apart.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// The defaults describe an ordinary run: the shipped program, input closed after the text, output
// read to its end and no signal. A test sets only what it wants to differ.
struct Launch {
  std::string program = QUORBIT_AI_HELPER;
  std::string input;
  std::vector<std::string> arguments;
  std::string script;            // for the scripted build: the script's path
  bool keep_stdin_open = false;  // do not close standard input after the input
  bool close_stdout = false;     // the reader goes away before the reply
  int signal_after_ms = -1;      // send SIGINT this long after the start
};

Launch request(std::string input) {
  Launch launch;
  launch.input = std::move(input);
  return launch;
}

// Starts the child, feeds its input from a second thread while this one collects both outputs,
// then reaps it. Writing and reading must overlap: with large inputs or outputs, doing one after
// the other could leave both processes blocked on full pipes.
Outcome run(const Launch& launch) {
  // Without this, writing to a child that has stopped reading would kill the test process;
  // ignored, the write fails with EPIPE and the writer ends. The static makes it happen once. An
  // ignored signal stays ignored across exec, so the child starts with that setting too.
  static const bool sigpipe_ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the write end
  // of its own standard input, it would never see the end of input. The dup2 copies on descriptors
  // 0, 1 and 2 do not carry the flag and survive the exec.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_strings{launch.program};
  argv_strings.insert(argv_strings.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so argv_strings must be complete before this
  // loop and outlive the spawn. The same holds for env_strings below.
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  if (!launch.script.empty()) env_strings.push_back("QUORBIT_AI_SCRIPT=" + launch.script);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, launch.program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends. An open copy of out[1] or err[1] would
  // hide the end of output from the read loop, and an open in[0] would keep the writer from
  // noticing that the child is gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // With no reader left for the pipe, the child's write to standard output fails.
  if (launch.close_stdout) close(out[0]);

  // Sends at most 64 KiB per call and advances by what was actually written, so short writes are
  // handled. The thread works on in[1] and launch by reference, so it must be joined before either
  // goes away.
  std::thread writer([&] {
    std::string_view rest = launch.input;
    while (!rest.empty()) {
      ssize_t n = write(in[1], rest.data(), std::min<std::size_t>(rest.size(), 1 << 16));
      if (n <= 0) break;  // the helper stopped reading
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Setting -1 records that the descriptor is closed, so that the check after the join does not
    // close it a second time.
    if (!launch.keep_stdin_open) {
      close(in[1]);
      in[1] = -1;
    }
  });
  if (launch.signal_after_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(launch.signal_after_ms));
    kill(pid, SIGINT);
  }

  Outcome outcome;
  // poll skips negative descriptors, so -1 marks a stream as finished or, with close_stdout, as
  // never read.
  std::vector<pollfd> fds{{launch.close_stdout ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ends when both streams have reached their end or after 20 seconds. The 200 ms poll timeout
  // makes sure the deadline is looked at again even when the child is silent.
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // POLLHUP counts as readable because a closed pipe may report only that; the read then
      // returns the remaining bytes, or 0 at the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  // A stream still open here means the deadline passed. Killing the child lets waitpid return, and
  // its closed input releases a writer blocked on a full pipe, so the join below can finish.
  for (auto& f : fds) {
    if (f.fd >= 0) {
      kill(pid, SIGKILL);
      close(f.fd);
      ADD_FAILURE() << "the helper did not finish";
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  writer.join();
  // Only reached with an open descriptor when keep_stdin_open was set; closing it any earlier
  // would have given the child the end of input that the test meant to withhold.
  if (in[1] >= 0) close(in[1]);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// Gives each test its own directory for the script and the log. ask() may be called several times
// in one test, and log() reflects the latest run only.
class ScriptedHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time in different
    // processes from sharing a directory.
    dir_ = fs::temp_directory_path() / ("quorbit-ai-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the scripted helper with the script (its log goes to dir_/log.json).
  Outcome ask(Value script, const std::string& input, std::vector<std::string> arguments = {}) {
    Launch launch;
    launch.arguments = std::move(arguments);
    // Removes the previous run's log, so a log found afterwards belongs to this run and a missing
    // one means that this run wrote none.
    fs::remove(dir_ / "log.json");
    script["log"] = (dir_ / "log.json").string();
    // The stream is a temporary and closes at the end of this statement, so the script is
    // completely on disk before the child starts.
    std::ofstream(dir_ / "script.json") << core::json::to_compact(script);
    launch.program = QUORBIT_AI_SCRIPTED;
    launch.script = (dir_ / "script.json").string();
    launch.input = input;
    return run(launch);
  }
  // A missing or unreadable log gives a default Value rather than an error, so tests that care
  // whether the file exists check for it directly.
  Value log() {
    std::ifstream in(dir_ / "log.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return core::json::parse(text).value_or(Value());
  }
  // Exactly one newline, at the very end, proves that the reply is a single line; line breaks
  // inside a text have to arrive escaped.
  static Value reply(const Outcome& o) {
    EXPECT_TRUE(o.out.ends_with("\n")) << o.out;
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1) << o.out;
    return core::json::parse(o.out).value_or(Value());
  }

  fs::path dir_;
};

const std::string kPlan = R"({"operation":"plan","instructions":"Plan it.","prompt":"circle the button"})";

TEST(Helper, AnswersThatTheModelIsUnavailableOnLinux) {
  auto o = run(request(R"({"operation":"availability"})"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(
      o.out,
      R"({"type":"availability","available":false,"reason":"This computer is not eligible for Apple Intelligence."})"
      "\n");
  EXPECT_EQ(o.err, "");
  // Unknown keys are ignored, but a known key of the wrong type makes any request unreadable.
  EXPECT_EQ(run(request(R"({"operation":"availability","prompt":"x","extra":[1]})")).out, o.out);
  EXPECT_EQ(run(request(R"({"operation":"availability","instructions":3})")).out, kInvalid);
  auto plan = run(request(kPlan));
  EXPECT_EQ(plan.status, 0);
  EXPECT_EQ(plan.out,
            R"({"type":"error","code":"unavailable","message":"This computer is not eligible for Apple Intelligence."})"
            "\n");
}

// The blank prompt uses JSON escapes, which decode to spaces, a line feed and a tab, so it counts
// as empty. A token limit must be a whole number, which rules out both "5" and 5.5. The last input
// is a valid request followed by a second document. The exit status stays 0, since the refusal is
// itself a reply.
TEST(Helper, UnreadableRequestsGetTheInvalidRequestReply) {
  const std::vector<std::string> inputs = {
      "",
      "not json",
      "[]",
      R"({"operation":"summarise","instructions":"a","prompt":"b"})",
      R"({"instructions":"a","prompt":"b"})",
      R"({"operation":"plan","instructions":"a","prompt":" \n\t "})",
      R"({"operation":"plan","instructions":"a"})",
      R"({"operation":"rewrite","instructions":"a","prompt":"b","maximum_tokens":"5"})",
      R"({"operation":"rewrite","instructions":"a","prompt":"b","maximum_tokens":5.5})",
      R"({"operation":"voice_command","instructions":7,"prompt":"b"})",
      R"({"operation":"plan","instructions":"a","prompt":"b"} {})",
  };
  for (const auto& input : inputs) {
    auto o = run(request(input));
    EXPECT_EQ(o.status, 0) << input;
    EXPECT_EQ(o.out, kInvalid) << input;
  }
}

TEST(Helper, RequestSizeLimit) {
  const std::string availability = R"({"operation":"availability"})";
  // Pads with spaces to exactly kMaxRequestBytes, so the padding counts towards the limit yet does
  // not spoil the JSON.
  std::string exact = availability + std::string(kMaxRequestBytes - availability.size(), ' ');
  auto fits = run(request(exact));
  EXPECT_EQ(fits.status, 0);
  EXPECT_TRUE(fits.out.starts_with(R"({"type":"availability")")) << fits.out;
  // One byte more is refused as soon as it arrives, without waiting for the end of input.
  auto too_large = request(exact + " " + std::string(1 << 20, ' '));
  // Input stays open, so the size alone must trigger the answer. A helper that waited for the end
  // of input would run into the deadline in run() and fail the test.
  too_large.keep_stdin_open = true;
  auto over = run(too_large);
  EXPECT_EQ(over.status, 0);
  EXPECT_EQ(over.out, kInvalid);
}

TEST(Helper, UnwritableReplyAndCancellation) {
  auto unread = request(R"({"operation":"availability"})");
  unread.close_stdout = true;
  auto broken = run(unread);
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "Could not write the Apple Intelligence response.\n");
  auto waiting = request("");
  // Empty input that is never closed leaves the helper waiting for its request, and the SIGINT
  // arrives after 300 ms in that state.
  waiting.keep_stdin_open = true;
  waiting.signal_after_ms = 300;
  auto interrupted = run(waiting);
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_EQ(interrupted.out, "");
}

TEST_F(ScriptedHelper, AvailabilityReasonsInOrder) {
  struct Case {
    Value script;
    Value reason;
  };
  // A null reason stands for an available model and supplies both the expected "reason" and the
  // expected "available" flag. The device_not_eligible case also switches the locale off, to show
  // that the availability reason is reported ahead of the locale.
  const std::vector<Case> cases = {
      {{{"availability", "available"}}, nullptr},
      {{{"availability", "not_enabled"}},
       "Enable Apple Intelligence in system settings to use its private, on-device thinking model."},
      {{{"availability", "model_not_ready"}}, "The Apple Intelligence model is still downloading or preparing."},
      {{{"availability", "unavailable_other"}}, "Apple Intelligence is unavailable on this computer right now."},
      {{{"availability", "device_not_eligible"}, {"supports_locale", false}},
       "This computer is not eligible for Apple Intelligence."},
      {{{"supports_locale", false}}, "The current language or locale is not supported by Apple Intelligence."},
  };
  for (const auto& c : cases) {
    auto o = ask(c.script, R"({"operation":"availability"})");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(reply(o), (Value{{"type", "availability"}, {"available", c.reason.is_null()}, {"reason", c.reason}}));
    if (c.reason.is_null()) continue;
    // The same reason refuses a plan without asking the model.
    auto refused = ask(c.script, kPlan);
    EXPECT_EQ(reply(refused), (Value{{"type", "error"}, {"code", "unavailable"}, {"message", c.reason}}));
    EXPECT_TRUE(log()["calls"].empty());
  }
}

// Covers how generated names become reply names: startTarget turns into start_target and whole
// numbers into doubles. Omitted options stay absent instead of being filled with defaults, the
// unknown key is dropped, the value beside "clear" is ignored and " x " keeps its spaces. The font
// size 200 and stroke width 0.5 lie outside the schema's ranges of 8 to 160 and 1 to 32 and still
// pass through, so the ranges guide the model but are not enforced on its answer.
TEST_F(ScriptedHelper, GuidedPlanBecomesPlanActions) {
  Value content = core::json::parse(R"({
    "reply": "Circled the button.",
    "actions": [
      {"type": "rectangle", "value": {"kind": "ellipse", "target": "T3", "color": "blue", "strokeWidth": 6, "padding": -100}},
      {"type": "rectangle", "value": {"kind": "redact", "target": "T4"}},
      {"type": "segment", "value": {"kind": "arrow", "startTarget": "P1", "endTarget": "T3", "unknown": 1}},
      {"type": "label", "value": {"kind": "number", "target": "T3", "text": "3", "fontSize": 200}},
      {"type": "edit", "value": {"annotation": "A1"}},
      {"type": "edit", "value": {"annotation": "A2", "kind": "line", "color": "black", "strokeWidth": 0.5, "text": " x ", "fontSize": 12}},
      {"type": "move", "value": {"annotation": "A1", "destination": "R1"}},
      {"type": "delete", "value": {"annotation": "A9"}},
      {"type": "clear", "value": {"annotation": "ignored"}}
    ]})")
                      .value();
  auto o = ask({{"content", content}}, kPlan);
  EXPECT_EQ(o.status, 0);
  Value expected = core::json::parse(R"({"type":"plan","plan":{"reply":"Circled the button.","actions":[
      {"type":"rectangle","kind":"ellipse","target":"T3","color":"blue","padding":-100.0,"stroke_width":6.0},
      {"type":"rectangle","kind":"redact","target":"T4"},
      {"type":"segment","kind":"arrow","start_target":"P1","end_target":"T3"},
      {"type":"label","kind":"number","target":"T3","text":"3","font_size":200.0},
      {"type":"edit","annotation":"A1"},
      {"type":"edit","kind":"line","annotation":"A2","text":" x ","color":"black","stroke_width":0.5,"font_size":12.0},
      {"type":"move","annotation":"A1","destination":"R1"},
      {"type":"delete","annotation":"A9"},
      {"type":"clear"}]}})")
                       .value();
  EXPECT_EQ(reply(o), expected);

  // One guided turn with the request's texts, 640 tokens and the plan schema in the prompt.
  Value calls = log()["calls"];
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["instructions"], "Plan it.");
  EXPECT_EQ(calls[0]["prompt"], "circle the button");
  EXPECT_EQ(calls[0]["maximum_response_tokens"], 640);
  EXPECT_EQ(calls[0]["include_schema_in_prompt"], true);
  const Value& schema = calls[0]["schema"];
  EXPECT_EQ(schema["description"], "The minimum exact annotation plan for one user request.");
  EXPECT_EQ(schema["required"], (Value{"reply", "actions"}));
  EXPECT_EQ(schema["properties"]["actions"]["maxItems"], 12);
  const Value& members = schema["properties"]["actions"]["items"]["anyOf"];
  // Six payload actions plus "clear", which is last and has no "value".
  ASSERT_EQ(members.size(), 7u);
  EXPECT_EQ(members[6]["properties"]["type"]["const"], "clear");
  EXPECT_FALSE(members[6]["properties"].contains("value"));
  const Value& rectangle = members[0]["properties"]["value"];
  EXPECT_EQ(rectangle["description"], "Add exactly one new rectangular annotation.");
  EXPECT_EQ(rectangle["required"], (Value{"kind", "target"}));
  EXPECT_EQ(rectangle["properties"]["padding"]["minimum"], -100.0);
  // The enum is found under allOf because both the property and the choice have a description; the
  // property's own text is checked outside it, just below.
  EXPECT_EQ(rectangle["properties"]["kind"]["allOf"][0]["enum"],
            (Value{"box", "ellipse", "triangle", "highlight", "redact", "pixelate"}));
  EXPECT_EQ(rectangle["properties"]["kind"]["description"], "The requested rectangle tool.");
}

// One bad action rejects the entire plan instead of being skipped. Words are case-sensitive ("Box"
// fails), and a word must belong to the right list: "number" is a label kind, not a rectangle
// kind. The other cases lack a required member, carry a number as a string, name an unknown action
// or are not an object at all.
TEST_F(ScriptedHelper, PlansThatBreakTheSchemaFailAsAWhole) {
  const std::vector<std::string> broken = {
      R"({"actions": []})",
      R"({"reply": "x"})",
      R"({"reply": "x", "actions": [{"type": "circle", "value": {}}]})",
      R"({"reply": "x", "actions": [{"type": "rectangle", "value": {"kind": "Box", "target": "T1"}}]})",
      R"({"reply": "x", "actions": [{"type": "rectangle", "value": {"kind": "number", "target": "T1"}}]})",
      R"({"reply": "x", "actions": [{"type": "segment", "value": {"kind": "line", "startTarget": "T1"}}]})",
      R"({"reply": "x", "actions": [{"type": "label", "value": {"kind": "text", "target": "T1", "text": "a", "fontSize": "24"}}]})",
      R"({"reply": "x", "actions": [{"type": "move"}]})",
      R"("reply")",
  };
  for (const auto& content : broken) {
    auto o = ask({{"content", core::json::parse(content).value()}}, kPlan);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(
        reply(o),
        (Value{{"type", "error"},
               {"code", "generation_failed"},
               {"message", "Apple Intelligence could not create an annotation plan. Try a more specific request."}}))
        << content;
  }
  // An empty reply and an empty action list are present and of the right type, so they make a
  // valid plan.
  auto empty = ask({{"content", {{"reply", ""}, {"actions", Value::array()}}}}, kPlan);
  EXPECT_EQ(reply(empty), core::json::parse(R"({"type":"plan","plan":{"reply":"","actions":[]}})").value());
}

// Every failure is tried with all three generating operations, 5 x 3 = 15 runs, and the reply must
// not depend on the operation: a failed rewrite also gets the sentence about an annotation plan.
// generation_failed and other_failure share a code and differ only in the message.
TEST_F(ScriptedHelper, ModelFailuresMapToErrorReplies) {
  struct Case {
    std::string error;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"context_window_exceeded", "context_too_large", "The request exceeds the Apple Intelligence context window."},
      {"assets_unavailable", "unavailable", "The Apple Intelligence model is still downloading or preparing."},
      {"unsupported_language", "unavailable", "The request language or locale is not supported by Apple Intelligence."},
      {"generation_failed", "generation_failed",
       "Apple Intelligence could not create an annotation plan. Try a more specific request."},
      {"other_failure", "generation_failed", "Apple Intelligence could not create an annotation plan. Try again."},
  };
  const std::vector<std::string> requests = {
      kPlan,
      R"({"operation":"voice_command","instructions":"Classify.","prompt":"take a screenshot"})",
      R"({"operation":"rewrite","instructions":"Rewrite.","prompt":"hi"})",
  };
  for (const auto& c : cases) {
    for (const auto& input : requests) {
      auto o = ask({{"error", c.error}}, input);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(reply(o), (Value{{"type", "error"}, {"code", c.code}, {"message", c.message}})) << input;
    }
  }
}

TEST_F(ScriptedHelper, VoiceCommandClassification) {
  const std::string classify = R"({"operation":"voice_command","instructions":"Classify.","prompt":"copy the text"})";
  auto o = ask({{"content", {{"action", "copy_text"}}}}, classify);
  EXPECT_EQ(reply(o), (Value{{"type", "voice_command"}, {"action", "copy_text"}}));
  EXPECT_EQ(log()["calls"][0]["maximum_response_tokens"], 64);
  EXPECT_EQ(log()["calls"][0]["schema"]["properties"]["action"]["enum"].size(), 15u);
  EXPECT_EQ(reply(ask({{"content", {{"action", "none"}}}}, classify)),
            (Value{{"type", "voice_command"}, {"action", "none"}}));
  // A near miss with a space instead of an underscore, a value of the wrong type, and a valid
  // command name that is not wrapped in an object.
  for (Value bad : {Value{{"action", "copy text"}}, Value{{"action", 3}}, Value("region")}) {
    EXPECT_EQ(reply(ask({{"content", bad}}, classify))["code"], "generation_failed") << bad;
  }
}

// The budget is 1024 when the member is absent or null and is otherwise held between 64 and 4096:
// 10 becomes 64, 500 stays and 100000 becomes 4096. 2.0 counts as the whole number 2 and is raised
// to 64, whereas 5.5 is refused as an invalid request in the test above.
TEST_F(ScriptedHelper, RewriteBudgetAndTrimming) {
  struct Case {
    std::string tokens;  // the "maximum_tokens" member, or empty for none
    int budget;
  };
  const std::vector<Case> cases = {{"", 1024},
                                   {R"(,"maximum_tokens":null)", 1024},
                                   {R"(,"maximum_tokens":10)", 64},
                                   {R"(,"maximum_tokens":64)", 64},
                                   {R"(,"maximum_tokens":500)", 500},
                                   {R"(,"maximum_tokens":4096)", 4096},
                                   {R"(,"maximum_tokens":100000)", 4096},
                                   {R"(,"maximum_tokens":0)", 64},
                                   {R"(,"maximum_tokens":-5)", 64},
                                   {R"(,"maximum_tokens":2.0)", 64}};
  for (const auto& c : cases) {
    auto o = ask({{"text", "\n  Dear team,\nthanks.  \n"}},
                 R"({"operation":"rewrite","instructions":"Rewrite.","prompt":"make it formal")" + c.tokens + "}");
    EXPECT_EQ(reply(o), (Value{{"type", "rewrite"}, {"text", "Dear team,\nthanks."}})) << c.tokens;
    EXPECT_EQ(log()["calls"][0]["maximum_response_tokens"], c.budget) << c.tokens;
    EXPECT_EQ(log()["calls"][0]["include_schema_in_prompt"], false);
  }
  // An answer of nothing but whitespace trims to an empty text and is still a normal rewrite
  // reply, not an error.
  EXPECT_EQ(reply(ask({{"text", " \n "}}, R"({"operation":"rewrite","instructions":"R.","prompt":"p"})")),
            (Value{{"type", "rewrite"}, {"text", ""}}));
}

// The scripted content is a valid plan and the log shows that the model was asked, so the missing
// reply is due to the cancellation alone.
TEST_F(ScriptedHelper, CancelledWhileGeneratingEndsWithoutAReply) {
  auto o = ask({{"cancel_while_generating", true}, {"content", {{"reply", "ok"}, {"actions", Value::array()}}}}, kPlan);
  EXPECT_EQ(o.status, 130);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(log()["calls"].size(), 1u);
}

TEST_F(ScriptedHelper, PrewarmOnlyWhenAvailable) {
  // The empty script leaves the model available, and --prewarm takes effect although it is not the
  // first argument. The log must show the release as well as the warm-up.
  auto warmed = ask({}, R"({"operation":"availability"})", {"--verbose", "--prewarm"});
  EXPECT_EQ(warmed.status, 0);
  EXPECT_EQ(log()["prewarmed"], true);
  EXPECT_EQ(log()["released"], true);
  auto cold = ask({{"availability", "not_enabled"}}, R"({"operation":"availability"})", {"--prewarm"});
  EXPECT_EQ(cold.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "log.json"));  // the model was never touched
}

}  // namespace
}  // namespace quorbit::helpers::apple_intelligence
