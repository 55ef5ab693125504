// The system-model helper bridge against real processes: the test build of the helper
// over a scripted model, and small shell helpers for the byte-exact limits and the
// misbehaving cases. Also system-model planning's shrinking scene over a scripted call.
#include "desktop/apple_intelligence/bridge.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <memory>

#include "core/model/tests/loopback.h"
#include "core/time/time.h"
#include "desktop/planning/apple_planning.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::apple_intelligence {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The refusal sentence, or "" when the call succeeded.
template <class T>
std::string sentence(const T& result) {
  return result ? std::string() : std::string(result.error());
}

// Each test has its own scratch directory, named after the running test, plus one child registry
// and one shutdown flag that its hosts share. scripted and shell each turn a script into a
// HelperHost, call runs one request on it, and starts counts launches through the log that shell
// helpers write into that directory.
struct Bridge : ::testing::Test {
  fs::path dir = core::model::testing::scratch_dir(std::string("bridge-") +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<core::process::ChildRegistry> registry = std::make_shared<core::process::ChildRegistry>();
  core::CancelFlag shutdown;

  void TearDown() override {
    // The warm helper is kept outside the fixture and the variable belongs to the whole process,
    // so either one left behind could reach the next test.
    clear_warm_helper();
    registry->stop();
    unsetenv("QUORBIT_AI_SCRIPT");
  }
  // The temporary stream closes at the end of its statement, so the whole script is on disk before
  // a helper can start. The host does not carry the script: two hosts made here in one test share
  // the one written last.
  HelperHost scripted(const core::json::Value& script) {
    std::ofstream(dir / "script.json") << script.dump();
    setenv("QUORBIT_AI_SCRIPT", (dir / "script.json").c_str(), 1);
    return {QUORBIT_AI_SCRIPTED, registry, shutdown};
  }
  // A helper written in shell; it notes each start in started.log.
  HelperHost shell(const std::string& body) {
    // A second call rewrites the same helper.sh, so a host made earlier would run the newer body.
    // The log is appended to instead, and starts() therefore counts over all shell helpers of the
    // test.
    auto path = dir / "helper.sh";
    std::ofstream(path) << "#!/bin/sh\necho started >> '" << (dir / "started.log").string() << "'\n" << body << "\n";
    // A file made by ofstream has no execute bit; without this the helper could not be launched by
    // its path.
    fs::permissions(path, fs::perms::owner_all);
    return {path, registry, shutdown};
  }
  // Returns 0 when the log does not exist, which is how a test sees that no helper ever ran.
  std::size_t starts() {
    std::ifstream log(dir / "started.log");
    std::size_t n = 0;
    for (std::string line; std::getline(log, line);) ++n;
    return n;
  }
  // The cancel flag is a fresh one that nobody else holds, so a call made here ends by an answer,
  // a failure or the limit. Tests of cancellation call invoke_helper directly.
  std::expected<HelperResponse, Error> call(const HelperHost& host, HelperRequest request,
                                            std::chrono::nanoseconds limit = 10s) {
    return invoke_helper(host, request, core::CancelFlag{}, limit);
  }
};

TEST_F(Bridge, ScriptedHelperAnswersEachOperation) {
  auto host = scripted({{"availability", "device_not_eligible"}});
  auto available = call(host, {HelperOperation::Availability, 0, {}, {}});
  ASSERT_TRUE(available) << message(available.error());
  // std::get throws when the response holds another alternative, so this line also checks the kind
  // of the answer.
  auto& a = std::get<Availability>(*available);
  EXPECT_FALSE(a.available);
  EXPECT_TRUE(a.reason && !a.reason->empty());
  // An unavailable model refuses plans with the Unavailable sentence.
  auto plan = call(host, {HelperOperation::Plan, 0, "instructions", "box the title"});
  EXPECT_EQ(plan.error(), Error::Unavailable);
  EXPECT_EQ(message(plan.error()),
            "Apple Intelligence is unavailable. Check Apple Intelligence in system settings or choose another "
            "thinking model.");

  // The script file is replaced, and the same plan request now meets a model that answers.
  host = scripted({{"content", {{"reply", "Boxed."}, {"actions", core::json::Value::array()}}}});
  plan = call(host, {HelperOperation::Plan, 0, "instructions", "box the title"});
  ASSERT_TRUE(plan) << message(plan.error());
  EXPECT_EQ(std::get<core::planner::GeneratedPlanPayload>(*plan).reply, "Boxed.");

  host = scripted({{"error", "context_window_exceeded"}});
  EXPECT_EQ(call(host, {HelperOperation::Plan, 0, "instructions", "box"}).error(), Error::ContextTooLarge);
}

TEST_F(Bridge, RequestAndReplySizeLimits) {
  auto host = shell("cat > /dev/null; printf '{\"type\":\"rewrite\",\"text\":\"ok\"}\\n'");
  // The two strings add up to exactly kMaxRequestBytes; the push_back further down takes them one
  // byte over.
  std::string instructions(kMaxRequestBytes - 1'000, 'i');
  std::string prompt(1'000, 'p');
  // Exactly the limit passes the first check; the encoded request with its keys does not.
  EXPECT_EQ(call(host, {HelperOperation::Rewrite, 10, instructions, prompt}).error(), Error::RequestTooLarge);
  // Both refusals carry the same error, so the launch count below is what shows that neither got
  // as far as a process.
  prompt.push_back('p');
  EXPECT_EQ(call(host, {HelperOperation::Rewrite, 10, instructions, prompt}).error(), Error::RequestTooLarge);
  EXPECT_EQ(starts(), 0u);  // no process was started

  // 1,048,576 bytes in all pass when the encoded form fits: a smaller pair succeeds.
  auto ok = call(host, {HelperOperation::Rewrite, 10, std::string(500'000, 'i'), std::string(500'000, 'p')});
  ASSERT_TRUE(ok) << message(ok.error());
  EXPECT_EQ(std::get<RewrittenText>(*ok).text, "ok");

  // A reply of 262,144 bytes is read; one byte more is refused.
  auto reply_of = [&](std::size_t size) {
    // The fixed text takes 26 bytes before the padding and 3 after it (quote, brace, line feed).
    // For 262,144 bytes the padding is 262,115. A size below 29 would wrap around, as the type is
    // unsigned.
    std::string padding(size - 29, 'x');  // {"type":"rewrite","text":"…"} and a line feed
    std::ofstream(dir / "reply.txt") << R"({"type":"rewrite","text":")" << padding << "\"}\n";
    return shell("cat > /dev/null; cat '" + (dir / "reply.txt").string() + "'");
  };
  auto exact = call(reply_of(kMaxReplyBytes), {HelperOperation::Rewrite, 10, "i", "p"});
  ASSERT_TRUE(exact) << message(exact.error());
  EXPECT_EQ(call(reply_of(kMaxReplyBytes + 1), {HelperOperation::Rewrite, 10, "i", "p"}).error(),
            Error::ResponseTooLarge);
}

TEST_F(Bridge, MisbehavingHelpers) {
  // script is the body of a shell helper and error is what the call must end with; name only
  // labels a failed check.
  struct Case {
    const char* name;
    const char* script;
    Error error;
  };
  // The first row shows that a well-formed reply does not count when the process then exits with
  // 1. The last two end alike: valid JSON of the wrong type and text that is no JSON at all are
  // both InvalidResponse.
  const Case cases[] = {
      {"exits 1 after a valid reply", "cat > /dev/null; printf '{\"type\":\"rewrite\",\"text\":\"a\"}\\n'; exit 1",
       Error::Exited},
      {"answers before reading the request", "printf '{\"type\":\"rewrite\",\"text\":\"a\"}\\n'; exit 0", Error::Io},
      {"rejects", "cat > /dev/null; printf '{\"type\":\"error\",\"code\":\"invalid_request\",\"message\":\"x\"}\\n'",
       Error::Rejected},
      {"answers another kind", "cat > /dev/null; printf '{\"type\":\"voice_command\",\"action\":\"none\"}\\n'",
       Error::InvalidResponse},
      {"answers garbage", "cat > /dev/null; echo nonsense", Error::InvalidResponse},
  };
  std::string big(300'000, 'r');  // larger than a socket buffer: the early answer cannot wait for it
  for (const auto& c : cases) {
    auto result = call(shell(c.script), {HelperOperation::Rewrite, 10, big, "p"});
    // This has to stop the test when a call succeeds, because reading error() from a result that
    // holds a value is undefined.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

TEST_F(Bridge, TimeLimitAndCancellation) {
  auto host = shell("sleep 5");
  // A limit of zero has already run out, so the call reports Timeout and does not wait for the
  // helper's sleep.
  EXPECT_EQ(call(host, {HelperOperation::Rewrite, 10, "i", "p"}, 0s).error(), Error::Timeout);
  core::CancelFlag cancel;
  // The flag is captured by value, and cancelling still reaches the call because copies share one
  // state. The copy also lets the detached thread finish without touching locals of the test body.
  std::thread([cancel] {
    std::this_thread::sleep_for(50ms);
    cancel.cancel();
  }).detach();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(invoke_helper(host, {HelperOperation::Rewrite, 10, "i", "p"}, cancel, 10s).error(), Error::Cancelled);
  // Well under both the helper's 5 s sleep and the 10 s limit, so neither of them can have ended
  // the call.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  // The limit runs on the host's clock: a helper that never answers times out once that
  // clock has moved 20 s, however little time has really passed.
  auto manual = std::make_shared<core::ManualClock>();
  host = shell("sleep 30");
  host.clock = manual;
  // The call blocks until it has a result, so it runs on another thread while this one moves the
  // clock.
  auto answer = std::async(std::launch::async, [&] {
    return call(host, {HelperOperation::Rewrite, 10, "i", "p"}, 20s);
  });
  std::chrono::seconds moved{0};
  // The condition does the work: each poll that finds no answer moves the clock on by one second.
  EXPECT_TRUE(test_support::wait_until([&] {
    if (answer.wait_for(0s) == std::future_status::ready) return true;
    manual->advance(1s);
    moved += 1s;
    return false;
  }));
  EXPECT_EQ(answer.get().error(), Error::Timeout);
  // Some steps may come before the call has read its starting time, so the total can pass 20 s;
  // less than 20 s would mean that it gave up early.
  EXPECT_GE(moved, 20s);
}

TEST_F(Bridge, AvailabilityReasonIsTrimmed) {
  auto host =
      shell("cat > /dev/null; printf '{\"type\":\"availability\",\"available\":false,\"reason\":\"  off  \"}\\n'");
  auto a = call(host, {HelperOperation::Availability, 0, {}, {}});
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<Availability>(*a).reason, "off");
  // A reason sent along with an available model is dropped, so callers see one only when the model
  // is unavailable.
  host = shell("cat > /dev/null; printf '{\"type\":\"availability\",\"available\":true,\"reason\":\"x\"}\\n'");
  EXPECT_FALSE(std::get<Availability>(*call(host, {HelperOperation::Availability, 0, {}, {}})).reason);
}

TEST_F(Bridge, AWarmHelperServesTheNextRequestOnce) {
  // cat waits until its input ends, so a prewarmed helper notes its start and then sits idle until
  // a request is written and closed.
  auto host = shell("cat > /dev/null; printf '{\"type\":\"rewrite\",\"text\":\"warm\"}\\n'");
  prewarm_helper(host);
  prewarm_helper(host);  // the first one is still usable
  (void)test_support::wait_until([&] { return starts() >= 1; });
  // With a single start logged, the second prewarm has not added a process.
  EXPECT_EQ(starts(), 1u);
  ASSERT_TRUE(call(host, {HelperOperation::Rewrite, 10, "i", "p"}));
  EXPECT_EQ(starts(), 1u);  // the warm one answered
  // The warm helper is used up: it prints one reply and exits, so this request needs a process of
  // its own.
  ASSERT_TRUE(call(host, {HelperOperation::Rewrite, 10, "i", "p"}));
  EXPECT_EQ(starts(), 2u);
}

TEST(SystemModelPlanning, SceneShrinksFrom40To24To12) {
  core::grounding::GroundingScene scene{{}, 1000, 800, false};
  // With 60 candidates even the first step of 40 has to cut, so the three prompts are built from
  // three different scenes.
  for (int i = 1; i <= 60; ++i) {
    core::grounding::GroundingCandidate c;
    c.id = fmt::format("T{}", i);
    c.label = fmt::format("Button {}", i);
    c.rect = core::geometry::Rect::of(i * 10, i * 10, 40, 20);
    scene.candidates.push_back(c);
  }
  core::editor::PlanningRequest planning;
  planning.intent = core::intent::RequestIntent::classify("box the save button");
  std::vector<std::string> lines;
  std::vector<std::size_t> prompt_sizes;
  // Stands in for the model: it notes the length of each prompt and refuses every one as too
  // large.
  auto overflowing = [&](std::string_view,
                         std::string_view prompt) -> std::expected<core::planner::GeneratedPlanPayload, Error> {
    prompt_sizes.push_back(prompt.size());
    return std::unexpected(Error::ContextTooLarge);
  };
  core::CancelFlag cancel;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  auto result = apple_planning::complete_with(overflowing, "box the save button", planning, scene, cancel, log);
  EXPECT_EQ(sentence(result), message(Error::ContextTooLarge));
  // Three attempts but two lines: after the refusal at 12 there is no smaller scene to announce,
  // and the error goes to the caller.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Apple Intelligence: context limit at 40 candidates; retrying a smaller scene.",
                       "Apple Intelligence: context limit at 24 candidates; retrying a smaller scene."}));
  EXPECT_EQ(prompt_sizes.size(), 3u);
  // Strictly falling lengths show that the smaller scene really reaches the prompt.
  EXPECT_GT(prompt_sizes[0], prompt_sizes[1]);
  EXPECT_GT(prompt_sizes[1], prompt_sizes[2]);

  auto answering = [&](std::string_view,
                       std::string_view) -> std::expected<core::planner::GeneratedPlanPayload, Error> {
    return core::planner::GeneratedPlanPayload{"Done.", std::vector<core::planner::GeneratedActionPayload>{}};
  };
  auto plan = apple_planning::complete_with(answering, "box the save button", planning, scene, cancel, log);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->model, "apple-intelligence");
  // The answering model would succeed, so the sentence below can only come from complete_with
  // looking at the flag.
  cancel.cancel();
  EXPECT_EQ(sentence(apple_planning::complete_with(answering, "box", planning, scene, cancel, log)), "Cancelled.");
}

}  // namespace
}  // namespace quorbit::desktop::apple_intelligence
