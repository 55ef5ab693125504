// The speech worker over a scripted engine: order of states, cancellation, failed
// starts and stopping.
#include "core/speech/worker.h"

#include <gtest/gtest.h>

#include "core/speech/tests/scripted_backend.h"

namespace quorbit::core::speech {
namespace {

using test_support::wait_until;
using testing::Script;
using testing::ScriptedBackend;

// Drives one speech worker, which runs jobs on its own thread, through a scripted engine and
// checks its reported state along with the answers its callers get. The script is shared with the
// engine: tests block inference through it, queue start failures and read call counts. As the
// worker runs concurrently, tests wait for a state or script flag before taking the next step.
struct WorkerFixture : ::testing::Test {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  CancelFlag stop;
  // Declared last, so it is built after the script and stop flag it uses and destroyed before
  // them.
  std::unique_ptr<SpeechWorker> worker =
      std::make_unique<SpeechWorker>(std::make_unique<ScriptedBackend>(script), stop, nullptr);
  std::string state() const { return worker->snapshot().runtime_state; }
};

// Blocking inference holds the job in "transcribing" long enough to be observed. The input is four
// bytes, hence "heard 4"; the worker passes audio on without checking that it is a WAV.
TEST_F(WorkerFixture, ColdJobLoadsThenTranscribesAndStaysReady) {
  script->block_infer = true;
  CancelFlag cancel;
  auto pending = worker->enqueue_with_prompt("wav!", "hint", cancel);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(wait_until([&] { return state() == "transcribing"; }));
  script->block_infer = false;
  auto result = pending->wait();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "heard 4");
  EXPECT_EQ(script->last_prompt, "hint");
  EXPECT_EQ(state(), "ready");
  EXPECT_EQ(script->start_calls, 1);
}

// The second waiter is answered while the first job still occupies the engine, and its audio is
// never inferred, so the call count stays at 1. A flag that is already raised is refused at
// enqueue, without a pending result.
TEST_F(WorkerFixture, CancelledBeforeTakenDoesNotLoad) {
  // Hold the worker busy on a first job so the second is still queued when cancelled.
  script->block_infer = true;
  CancelFlag first_cancel, second_cancel;
  auto first = worker->enqueue_with_prompt("a", std::nullopt, first_cancel);
  ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
  auto second = worker->enqueue_with_prompt("b", std::nullopt, second_cancel);
  second_cancel.cancel();
  EXPECT_EQ(second->wait().error(), "Cancelled.");
  first_cancel.cancel();
  EXPECT_EQ(first->wait().error(), "Cancelled.");
  ASSERT_TRUE(wait_until([&] { return state() == "ready"; }));
  EXPECT_EQ(script->infer_calls, 1);
  EXPECT_EQ(worker->enqueue_with_prompt("c", std::nullopt, second_cancel).error(), "Cancelled.");
}

TEST_F(WorkerFixture, CancelDuringRecognitionAnswersPromptly) {
  script->block_infer = true;
  CancelFlag cancel;
  auto pending = worker->enqueue_with_prompt("a", std::nullopt, cancel);
  ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
  std::thread canceller([&] {
    // The pause lets the main thread enter wait() first, so the answer has to reach a caller that
    // is already blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel.cancel();
  });
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(pending->wait().error(), "Cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
  canceller.join();
}

TEST_F(WorkerFixture, VerificationFailureMarksInvalidUntilReplaced) {
  {
    // The worker thread also uses the list of scripted starts, so it is changed under the script's
    // mutex.
    std::lock_guard lock(script->mutex);
    script->starts.push_back(std::unexpected(std::string(kVerificationFailed)));
  }
  worker->prewarm();
  // prewarm() returns before the start has been tried, so the outcome has to be waited for.
  ASSERT_TRUE(wait_until([&] { return worker->snapshot().invalid; }));
  EXPECT_EQ(worker->snapshot(), (Snapshot{std::string(kVerificationFailed), "cold", true}));
  worker->prewarm();  // refused while invalid
  EXPECT_EQ(state(), "cold");
  // Unloading keeps the recorded verification error.
  worker->unload();
  // The state was "cold" before the unload as well, so the call count is what shows that the
  // unload has run.
  ASSERT_TRUE(wait_until([&] { return state() == "cold" && script->unload_calls == 1; }));
  EXPECT_EQ(worker->snapshot().last_error, std::string(kVerificationFailed));
  // Lifts the invalid mark. The single scripted failure is used up, so the next prewarm succeeds
  // and clears the error.
  worker->model_replaced();
  worker->prewarm();
  ASSERT_TRUE(wait_until([&] { return state() == "ready"; }));
  EXPECT_EQ(worker->snapshot(), (Snapshot{std::nullopt, "ready", false}));
}

// A failure other than verification reaches the waiting caller and the snapshot but does not mark
// the model invalid. The next job therefore tries to start again, and its success clears the
// recorded error.
TEST_F(WorkerFixture, OtherStartFailureIsReportedAndRetried) {
  {
    std::lock_guard lock(script->mutex);
    script->starts.push_back(std::unexpected(std::string("No such model")));
  }
  CancelFlag cancel;
  EXPECT_EQ(worker->enqueue_with_prompt("a", std::nullopt, cancel)->wait().error(), "No such model");
  EXPECT_EQ(worker->snapshot(), (Snapshot{"No such model", "cold", false}));
  EXPECT_TRUE(worker->enqueue_with_prompt("a", std::nullopt, cancel)->wait());
  EXPECT_EQ(worker->snapshot(), (Snapshot{std::nullopt, "ready", false}));
}

// The state is read without waiting, so stop() must not return before the worker has stopped and
// unloaded the engine. Later jobs are refused with the same "Cancelled." that the waiting caller
// receives.
TEST_F(WorkerFixture, StopAnswersTheWaiterAndEndsStopped) {
  script->block_infer = true;
  CancelFlag cancel;
  auto pending = worker->enqueue_with_prompt("a", std::nullopt, cancel);
  ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
  worker->stop();
  EXPECT_EQ(pending->wait().error(), "Cancelled.");
  EXPECT_EQ(state(), "stopped");
  EXPECT_FALSE(script->loaded);
  worker->stop();  // harmless
  EXPECT_EQ(worker->enqueue_with_prompt("a", std::nullopt, CancelFlag{}).error(), "Cancelled.");
}

}  // namespace
}  // namespace quorbit::core::speech
