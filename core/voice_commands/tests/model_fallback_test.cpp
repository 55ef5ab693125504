// The model fallback: when it is asked, what it sends, how answers map to suggestions
// that need confirmation, and its time limits and cancellation.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/voice_commands/model_fallback.h"
#include "tests/support/wait.h"

namespace vc = quorbit::core::voice_commands;
namespace vm = quorbit::core::voice_commands::voice_command_model;
using quorbit::core::CancelFlag;
using quorbit::core::ManualClock;
using quorbit::core::TaskPool;
using namespace std::chrono_literals;

namespace {

// A local model that answers from a script and records what it was sent. reply must be set before
// a request reaches post_json, because calling an empty std::function throws. held and active
// count permits and started requests, so a test can check that both were given back.
struct ScriptedLocal : vm::LocalModel {
  // Counts itself in its owner from construction to destruction. It keeps a plain pointer, so the
  // model must outlive each permit it hands out.
  struct Permit : vm::InferencePermit {
    ScriptedLocal* owner;
    explicit Permit(ScriptedLocal* o) : owner(o) { ++owner->held; }
    ~Permit() override { --owner->held; }
  };
  std::function<std::expected<vm::HttpReply, std::string>(const CancelFlag&)> reply;
  std::function<void(const CancelFlag&)> on_start;  // runs inside start_request
  std::mutex mutex;
  std::string url, body;
  std::atomic<int> held{0}, active{0};

  bool runtime_cancelled() const override { return false; }
  // Admission is granted at once; StuckQueue below overrides this to test the start limit.
  std::expected<std::unique_ptr<vm::InferencePermit>, std::string> acquire(const CancelFlag&) override {
    return std::make_unique<Permit>(this);
  }
  std::expected<std::string, std::string> start_request(std::string_view model) override {
    EXPECT_EQ(model, vm::local_model_id);
    ++active;
    // The doubled slash at the end is deliberate input: the address posted to must still come out
    // with a single slash before "v1".
    return "http://127.0.0.1:8080//";
  }
  void finish_request() override { --active; }
  std::expected<vm::HttpReply, std::string> post_json(const std::string& u, const std::string& b,
                                                      std::chrono::milliseconds timeout, vm::RetryPolicy retry,
                                                      const CancelFlag& cancel) override {
    // Every request through this model also checks the 20 second limit and the single attempt, so
    // a changed retry policy fails in each test that posts.
    EXPECT_EQ(timeout, 20s);
    EXPECT_EQ(retry.attempts, 1);
    {
      // The lock covers only the two assignments. It is released before reply runs, because a
      // scripted reply may block until it is cancelled.
      std::lock_guard lock(mutex);
      url = u;
      body = b;
    }
    if (on_start) on_start(cancel);
    return reply(cancel);
  }
};

// Answers with a bare action name, not JSON. The instructions and the prompt arrive as views and
// are copied into strings, so the test can still read them after the call.
struct ScriptedSystem : vm::SystemModel {
  std::string answer = "screen";
  std::string instructions, prompt;
  std::expected<std::string, std::string> classify_voice_command(std::string_view i, std::string_view p,
                                                                 const CancelFlag&) override {
    instructions = i;
    prompt = p;
    return answer;
  }
};

// The selected model is supplied through a function that may fail, not as a plain value; the
// lambda holds its own copy of the name. A test passes nullptr for the model it does not expect to
// be used.
vm::Models models_for(std::string selected, std::shared_ptr<vm::LocalModel> local,
                      std::shared_ptr<vm::SystemModel> system) {
  return vm::Models{[selected] { return std::expected<std::string, std::string>(selected); }, std::move(local),
                    std::move(system)};
}

// Wraps content in the reply shape of a chat completions service. The content is itself JSON held
// in a string, so a test can damage the inner answer while the outer reply stays well formed.
std::expected<vm::HttpReply, std::string> answer_content(std::string content) {
  quorbit::core::json::Value reply{{"choices", {{{"message", {{"content", content}}}}}}};
  return vm::HttpReply{200, quorbit::core::json::to_compact(reply)};
}

TEST(ModelFallback, InstructionTextMessageAndRequestBody) {
  auto text = vm::instruction_text();
  // The size and the line count pin the instruction text, so any edit to it must update them. With
  // 32 line breaks and none at the end, the text has 33 lines.
  EXPECT_EQ(text.size(), 2515u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
  EXPECT_NE(text.back(), '\n');
  // The transcript is sent as a JSON string, so quotation marks in speech are escaped and stay
  // inside the value.
  EXPECT_EQ(vm::user_message("grab \"it\""), R"({"transcript":"grab \"it\""})");
  EXPECT_EQ(vm::completions_url("http://127.0.0.1:9/"), "http://127.0.0.1:9/v1/chat/completions");
  auto body = vm::request_body("snap it");
  EXPECT_EQ(body["max_tokens"], 64);
  EXPECT_EQ(body["response_format"]["json_schema"]["name"], "voice_command");
  // The schema allows the fourteen built-in actions, in the order of builtin_actions, and "none"
  // for the model to decline with. search_library is not offered. The comparison is on the compact
  // text, so key order counts too.
  EXPECT_EQ(quorbit::core::json::to_compact(body["response_format"]["json_schema"]["schema"]),
            R"({"type":"object","properties":{"action":{"type":"string","enum":["region","screen","window",)"
            R"("record_screen","record_window","record_area","copy_image","copy_text","color","copy_color",)"
            R"("bookmark","open_library","open_editor","open_settings","none"]}},"required":["action"],)"
            R"("additionalProperties":false})");
  EXPECT_EQ(body["messages"][1]["content"], R"({"transcript":"snap it"})");
}

TEST(ModelFallback, AskedOnlyForSentencesTheRulesDoNotSettle) {
  ManualClock clock;
  int asked = 0;
  vc::AskModel ask = [&](const std::string&) -> std::expected<vm::Action, std::string> {
    ++asked;
    return vm::Action::window;
  };
  // The rules settle a sentence by refusing it as well as by accepting it: the list holds a
  // command, a cancellation, a question, an ambiguous word, empty input, a recording control and a
  // double command. That is why the source is checked only when there is a result.
  for (std::string settled : {"take a screenshot", "never mind", "what is this", "read", "", "   ", "stop recording",
                              "take a screenshot and then copy the text"}) {
    auto r = vc::resolve_voice_command(settled, {}, ask, clock);
    EXPECT_EQ(asked, 0) << settled;
    if (r) {
      EXPECT_EQ(r->source, "rules") << settled;
    }
  }
  EXPECT_FALSE(vc::resolve_voice_command("frobnicate the window", {{"x", "region"}}, ask, clock));  // invalid custom
  EXPECT_EQ(asked, 0);
  // One character over the 32000 limit for transcripts, so no model is asked.
  EXPECT_FALSE(vc::should_use_model(std::string(32001, 'x'), {}));
  // Only sentences about capturing, or pointing at something, are worth a model's time.
  struct Relevance {
    const char* transcript;
    bool worth_asking;
  };
  // Pointing at something is not enough by itself: "do it" is worth asking about but "this" is
  // not. "pause the recording" is about capturing, yet recording_control already settles it.
  // Capitals and non-ASCII words do not get in the way.
  for (auto [transcript, worth_asking] :
       {Relevance{"screenshots please", true}, Relevance{"do it", true}, Relevance{"this", false},
        Relevance{"sing me a song", false}, Relevance{"Captured ÉCRAN tout", true},
        Relevance{"pause the recording", false}}) {
    EXPECT_EQ(vc::should_use_model(transcript, {}), worth_asking) << transcript;
  }

  // Here the model is asked once. Its answer comes back as a suggestion that needs confirmation,
  // with the full transcript as context and a confidence of none and 0, so it cannot pass for a
  // rule match.
  auto r = vc::resolve_voice_command("nab me that thing under my mouse", {}, ask, clock);
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "model");
  EXPECT_TRUE(r->needs_confirmation);
  EXPECT_EQ(r->action, "window");
  EXPECT_EQ(r->context, "nab me that thing under my mouse");
  EXPECT_EQ(r->confidence.level, vc::ConfidenceLevel::none);
  EXPECT_EQ(r->confidence.score, 0);
  EXPECT_EQ(r->confidence.reason, vc::model_suggestion_reason);
}

TEST(ModelFallback, EveryModelOutcomeCarriesTheModelConfidence) {
  const std::string transcript = "nab me that thing under my mouse";
  const std::string prefix = "Could not interpret this unfamiliar command: ";
  // The model's answer is fed in directly, so each outcome is tested without a model or a network.
  struct Case {
    std::expected<vm::Action, std::string> answer;  // what the model call gave
    std::string shown;                              // the refusal's sentence; empty for a suggestion
  };
  const std::string none =
      "The thinking model could not identify one supported command. Try a built-in phrase or add a custom phrase in "
      "Settings.";
  const std::vector<std::string> failures = {
      "The thinking model is taking too long to start. Try a built-in command or try again.",
      "The thinking model took too long. Try a built-in command or try again.",
      "The thinking model could not finish. Try a built-in command.",
      "The thinking model could not interpret that request. Try a built-in command.",
      "The thinking model is unavailable. Try a built-in command or check Settings → Models.",
      "The thinking model returned an invalid response.",
      "The thinking model returned an invalid command. No action was taken.",
      "Choose Gemma or Apple Intelligence in Settings → Models to interpret unfamiliar commands.",
      "Cancelled.",
  };
  // Eleven cases: two answers and nine failures. An answer of none is shown with its own sentence,
  // whereas each failure sentence gets the prefix in front.
  std::vector<Case> cases = {{vm::Action::none, none}, {vm::Action::window, ""}};
  for (const auto& f : failures) cases.push_back({std::unexpected(f), prefix + f});

  // The rules alone grade this transcript differently; the model's grade must replace it.
  ASSERT_NE(vc::assess_command(transcript, {}).confidence, vc::model_confidence());
  ManualClock clock;
  for (const auto& c : cases) {
    // The lambda returns a copy of the scripted answer, so the case itself is left unchanged for
    // the checks.
    vc::AskModel ask = [&](const std::string&) { return c.answer; };
    auto r = vc::resolve_voice_command(transcript, {}, ask, clock);
    // A suggestion and a refusal both carry a confidence, and the same four checks apply to
    // either. The reference points into r, which lives to the end of the loop body.
    const vc::CommandConfidence& confidence = r ? r->confidence : r.error().confidence;
    EXPECT_EQ(r ? std::string() : r.error().message, c.shown);
    EXPECT_EQ(confidence.level, vc::ConfidenceLevel::none) << c.shown;
    EXPECT_EQ(confidence.score, 0) << c.shown;
    EXPECT_EQ(confidence.reason, vc::model_suggestion_reason) << c.shown;
    EXPECT_TRUE(confidence.suggestions.empty()) << c.shown;
  }
}

// Runs the system model from question to suggestion. The local model is null, so choosing the
// system model must not need one, and the empty progress callback must be accepted.
TEST(ModelFallback, SystemModelGetsTheTranscriptAsData) {
  auto system = std::make_shared<ScriptedSystem>();
  ManualClock clock;
  CancelFlag interrupt;
  auto answer = vm::classify(models_for("apple-intelligence", nullptr, system), "take a screensot of evrything", clock,
                             quorbit::core::blocking_pool(), {}, interrupt);
  EXPECT_EQ(system->instructions, vm::instruction_text());
  EXPECT_EQ(system->prompt, R"({"transcript":"take a screensot of evrything"})");
  // The answer "screen" becomes a suggestion for the full screen, and since that names a target,
  // the implicit flag stays false.
  auto suggestion = vc::model_suggestion(answer, "take a screensot of evrything", 12);
  ASSERT_TRUE(suggestion);
  EXPECT_EQ(suggestion->action, "screen");
  EXPECT_TRUE(suggestion->full_screen);
  EXPECT_FALSE(suggestion->implicit_target);
  EXPECT_TRUE(suggestion->needs_confirmation);

  // "delete" is readable text but not an action on the list, so it is an error rather than a
  // suggestion. The sentence has no prefix here, because classify returns it before
  // model_suggestion has added one.
  system->answer = "delete";
  answer = vm::classify(models_for("apple-intelligence", nullptr, system), "x", clock, quorbit::core::blocking_pool(),
                        {}, interrupt);
  EXPECT_EQ(answer.error(), "The thinking model returned an invalid command. No action was taken.");
}

TEST(ModelFallback, LocalModelRepliesAndTheirSentences) {
  struct Case {
    std::expected<vm::HttpReply, std::string> reply;
    std::string expected;  // the sentence shown, or "action:<name>"
  };
  // The rows fail at different depths. "not json" arrives in a well-formed reply and counts as an
  // invalid command; "[1]" is valid JSON without the expected reply shape and counts as an invalid
  // response. A 503 and a failed connection each have a sentence of their own, and the raw error
  // text is not shown.
  const std::vector<Case> cases = {
      {answer_content(R"({"action":"copy_image"})"), "action:copy_image"},
      {answer_content(R"({"action":"none"})"),
       "The thinking model could not identify one supported command. Try a built-in phrase or add a custom phrase in "
       "Settings."},
      {answer_content(R"({"action":"delete"})"),
       "Could not interpret this unfamiliar command: The thinking model returned an invalid command. No action was "
       "taken."},
      {answer_content("not json"),
       "Could not interpret this unfamiliar command: The thinking model returned an invalid command. No action was "
       "taken."},
      {vm::HttpReply{503, "busy"},
       "Could not interpret this unfamiliar command: The thinking model is unavailable. Try a built-in command or "
       "check Settings → Models."},
      {vm::HttpReply{200, "[1]"},
       "Could not interpret this unfamiliar command: The thinking model returned an invalid response."},
      {std::unexpected(std::string("connection refused")),
       "Could not interpret this unfamiliar command: The thinking model could not interpret that request. Try a "
       "built-in command."},
  };
  // Nothing advances this clock, so no time limit can end a case.
  ManualClock clock;
  CancelFlag interrupt;
  for (const auto& c : cases) {
    // A fresh model for each row keeps the recorded request and the counters of one row out of the
    // next.
    auto local = std::make_shared<ScriptedLocal>();
    local->reply = [&](const CancelFlag&) { return c.reply; };
    std::vector<std::string> stages;
    auto answer = vm::classify(models_for("local/gemma-4-E2B-it", local, nullptr), "grab that doodad", clock,
                               quorbit::core::blocking_pool(), [&](std::string_view s) { stages.emplace_back(s); },
                               interrupt, {.slice = 1ms});
    auto shown = vc::model_suggestion(answer, "grab that doodad", 0);
    // Folds both outcomes into one string, so a single comparison covers suggestions and refusals.
    EXPECT_EQ(shown ? "action:" + shown->action : shown.error(), c.expected);
    // The base address ended in two slashes; exactly one is left before the path.
    EXPECT_EQ(local->url, "http://127.0.0.1:8080/v1/chat/completions");
    // The message is JSON inside the JSON body, so its quotation marks appear with backslashes.
    EXPECT_NE(local->body.find(R"(\"transcript\":\"grab that doodad\")"), std::string::npos) << local->body;
    // Whatever the reply was, the permit must be released and the started request finished by the
    // time classify returns. A path that returned early without doing so would leave a 1 here.
    EXPECT_EQ(local->held, 0);
    EXPECT_EQ(local->active, 0);
    // Only the copy_image row reaches this. "grab that doodad" names no selection, so the target
    // is implicit.
    if (shown) {
      EXPECT_TRUE(shown->implicit_target);
    }
  }
}

// An empty selection gives the sentence that asks for a choice. A failure to read the settings is
// passed on in its own words. Neither path needs a model, and both pointers are null.
TEST(ModelFallback, SelectionAndSettingsErrors) {
  ManualClock clock;
  CancelFlag interrupt;
  vm::Models none = models_for("", nullptr, nullptr);
  EXPECT_EQ(vm::classify(none, "x", clock, quorbit::core::blocking_pool(), {}, interrupt).error(),
            "Choose Gemma or Apple Intelligence in Settings → Models to interpret unfamiliar commands.");
  vm::Models broken{[] { return std::expected<std::string, std::string>(std::unexpected("Settings are unreadable.")); },
                    nullptr, nullptr};
  EXPECT_EQ(vm::classify(broken, "x", clock, quorbit::core::blocking_pool(), {}, interrupt).error(),
            "Settings are unreadable.");
}

// Moves a manual clock on by one second every two milliseconds while it lives.
struct Ticker {
  // Twenty seconds of clock time pass in roughly 40 ms. The thread keeps a reference to the clock,
  // so the clock must outlive the ticker; destroying the ticker asks the thread to stop and joins
  // it.
  explicit Ticker(ManualClock& clock)
      : thread([&clock](std::stop_token stop) {
          while (!stop.stop_requested()) {
            clock.advance(1s);
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  std::jthread thread;
};

// Blocks until the flag is cancelled and then records it. It has no limit of its own, so a caller
// whose flag is never cancelled would hang.
void wait_for_cancel(const CancelFlag& cancel, std::atomic<bool>& saw_cancel) {
  while (!cancel.wait_for(5ms)) {
  }
  saw_cancel = true;
}

// Admission and start succeed at once, so the limit that runs out is the one on thinking. The
// scripted reply ends only by cancellation, and its own "cancelled" must not replace the time
// limit sentence.
TEST(ModelFallback, ThinkingTimeLimitCancelsTheRequest) {
  ManualClock clock;
  CancelFlag interrupt;
  std::atomic<bool> saw_cancel{false};
  auto local = std::make_shared<ScriptedLocal>();
  local->reply = [&](const CancelFlag& cancel) -> std::expected<vm::HttpReply, std::string> {
    wait_for_cancel(cancel, saw_cancel);
    return std::unexpected(std::string("cancelled"));
  };
  std::vector<std::string> stages;
  std::expected<vm::Action, std::string> answer;
  {
    // The ticker lives only in this block, so the clock stands still again before the checks.
    Ticker ticker(clock);
    answer =
        vm::classify(models_for("local/gemma-4-E2B-it", local, nullptr), "x", clock, quorbit::core::blocking_pool(),
                     [&](std::string_view s) { stages.emplace_back(s); }, interrupt, {.slice = 5ms});
  }
  EXPECT_EQ(answer.error(), "The thinking model took too long. Try a built-in command or try again.");
  (void)quorbit::test_support::wait_until([&] { return saw_cancel.load(); },
                                          std::chrono::seconds(20));  // up to 20 s on a busy machine
  // The wait above ignores its result, so this line is the real check. The wait is needed because
  // classify may return before the request has noticed its cancellation, and the request still
  // writes to locals of this test.
  EXPECT_TRUE(saw_cancel);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.back(), "Thinking…");
}

// Covers two ways to end without an answer: the start limit, and an interrupt from outside. The
// first half needs interrupt unset, so it is cancelled only afterwards.
TEST(ModelFallback, StartTimeLimitAndInterrupt) {
  ManualClock clock;
  CancelFlag interrupt;
  std::atomic<bool> saw_cancel{false};
  // A local model whose admission never comes: the start limit applies.
  struct StuckQueue : ScriptedLocal {
    std::atomic<bool>* saw = nullptr;
    // Admission is refused only after cancellation, so the request is never posted and reply can
    // stay unset.
    std::expected<std::unique_ptr<vm::InferencePermit>, std::string> acquire(const CancelFlag& cancel) override {
      wait_for_cancel(cancel, *saw);
      return std::unexpected(std::string("Cancelled."));
    }
  };
  auto local = std::make_shared<StuckQueue>();
  local->saw = &saw_cancel;
  std::vector<std::string> stages;
  std::expected<vm::Action, std::string> answer;
  {
    Ticker ticker(clock);
    answer =
        vm::classify(models_for("local/gemma-4-E2B-it", local, nullptr), "x", clock, quorbit::core::blocking_pool(),
                     [&](std::string_view s) { stages.emplace_back(s); }, interrupt, {.slice = 5ms});
  }
  EXPECT_EQ(answer.error(), "The thinking model is taking too long to start. Try a built-in command or try again.");
  // Exactly one stage is reported: thinking was never announced, which shows that the start limit
  // ended the call.
  EXPECT_EQ(stages, std::vector<std::string>{"Starting the model…"});
  (void)quorbit::test_support::wait_until([&] { return saw_cancel.load(); },
                                          std::chrono::seconds(20));  // up to 20 s on a busy machine
  EXPECT_TRUE(saw_cancel);

  // The voice take is interrupted while the system model thinks.
  struct Silent : vm::SystemModel {
    // Returns only once its flag is cancelled, so classify cannot finish by getting an answer.
    std::expected<std::string, std::string> classify_voice_command(std::string_view, std::string_view,
                                                                   const CancelFlag& cancel) override {
      while (!cancel.wait_for(5ms)) {
      }
      return std::unexpected(std::string("stopped"));
    }
  };
  // The flag is set before classify is called, and no ticker moves the clock, so the interrupt
  // alone can end this call.
  interrupt.cancel();
  answer = vm::classify(models_for("apple-intelligence", nullptr, std::make_shared<Silent>()), "x", clock,
                        quorbit::core::blocking_pool(), {}, interrupt, {.slice = 5ms});
  // The caller gets the interrupt's sentence, not the model's own "stopped".
  EXPECT_EQ(answer.error(), "Cancelled.");
}

}  // namespace
