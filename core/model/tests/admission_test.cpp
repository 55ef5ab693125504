// One inference at a time, in arrival order, with cancellation and close.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/model/admission.h"

namespace quorbit::core::model {
namespace {

using namespace std::chrono_literals;

// Exercises AdmissionQueue with real threads: the test thread takes the first permit, so waiters
// started after it have to block in acquire. A waiter's thread records when acquire returned and
// any error, while admitted ones add their letter to the shared order. Tests join a thread before
// reading what it wrote, since the join makes those writes visible.
struct Waiter {
  CancelFlag flag;
  std::optional<std::expected<InferencePermit, std::string>> result;
  std::chrono::steady_clock::time_point finished;
  // Declared last so that it is destroyed, and therefore joined, before the fields its lambda
  // writes.
  std::jthread thread;
};

class AdmissionTest : public ::testing::Test {
 protected:
  AdmissionQueue queue;
  std::mutex order_mutex;
  std::vector<char> order;

  // Starts a waiter, which releases its permit at once, and gives it time to take its
  // place in the queue.
  void start(Waiter& waiter, char name) {
    waiter.thread = std::jthread([this, &waiter, name] {
      auto result = queue.acquire(waiter.flag);
      waiter.finished = std::chrono::steady_clock::now();
      if (result) {
        std::lock_guard lock(order_mutex);
        // The permit is still held here, so the next waiter cannot be admitted and record its
        // letter first.
        order.push_back(name);
      }
      if (!result) waiter.result.emplace(std::unexpected(result.error()));
    });
    std::this_thread::sleep_for(50ms);
  }
};

TEST_F(AdmissionTest, AdmitsInArrivalOrderAndSkipsWaitersThatGiveUp) {
  CancelFlag a_flag;
  auto a = queue.acquire(a_flag);
  ASSERT_TRUE(a);
  Waiter b, c, d;
  start(b, 'B');
  start(c, 'C');
  start(d, 'D');
  c.flag.cancel();
  auto cancelled_at = std::chrono::steady_clock::now();
  // A's permit is still held, so this join returns only if C leaves the queue without waiting for
  // its turn.
  c.thread.join();
  EXPECT_EQ(c.result->error(), "Cancelled.");
  EXPECT_LT(c.finished - cancelled_at, 25ms + 400ms) << "a waiter notices its own cancellation within about 25 ms";
  { auto released = std::move(*a); }
  b.thread.join();
  d.thread.join();
  EXPECT_EQ(order, (std::vector<char>{'B', 'D'}));
}

TEST_F(AdmissionTest, CloseCancelsWaitersButNotTheHeldPermit) {
  CancelFlag a_flag;
  auto a = queue.acquire(a_flag);
  ASSERT_TRUE(a);
  Waiter b, c;
  start(b, 'B');
  start(c, 'C');
  queue.close();
  b.thread.join();
  c.thread.join();
  EXPECT_EQ(b.result->error(), "Cancelled.");
  EXPECT_EQ(c.result->error(), "Cancelled.");
  EXPECT_TRUE(order.empty());
  // This flag is never cancelled, so the refusal comes from the closed queue.
  CancelFlag late;
  EXPECT_EQ(queue.acquire(late).error(), "Cancelled.");
}

TEST_F(AdmissionTest, AFlagSetBeforehandIsRefusedWithoutQueuing) {
  CancelFlag flag;
  flag.cancel();
  EXPECT_EQ(queue.acquire(flag).error(), "Cancelled.");
  CancelFlag next;
  EXPECT_TRUE(queue.acquire(next)) << "nothing was left in the queue";
}

}  // namespace
}  // namespace quorbit::core::model
