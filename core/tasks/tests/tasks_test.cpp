#include "core/tasks/tasks.h"

#include <latch>
#include <memory>
#include <numeric>

#include <gtest/gtest.h>

namespace quorbit::core {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsWorkAndReturnsResultsAndExceptions) {
  TaskPool pool(2, 2);
  auto a = pool.submit([] { return 40 + 2; });
  auto b = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(a.get(), 42);
  EXPECT_THROW(b.get(), std::runtime_error);
}

// A kept future must not keep what its work captured (a screen's pixels, say): by the
// time the result can be read, the work and its captures are gone, on either outcome.
TEST(TaskPool, WorkIsReleasedBeforeItsResultIsRead) {
  TaskPool pool(1, 1);
  auto input = std::make_shared<std::vector<int>>(1000, 7);
  std::weak_ptr<std::vector<int>> watched = input;
  auto sum =
      pool.submit([input = std::move(input)] { return std::accumulate(input->begin(), input->end(), 0); }).share();
  EXPECT_EQ(sum.get(), 7000);
  EXPECT_TRUE(watched.expired());

  auto failing = std::make_shared<int>(1);
  std::weak_ptr<int> failing_watched = failing;
  auto failed = pool.submit([failing = std::move(failing)]() -> int { throw std::runtime_error("boom"); }).share();
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_TRUE(failing_watched.expired());
}

TEST(TaskPool, BlockingPoolGrowsSoBlockedWorkDoesNotStarveOthers) {
  TaskPool pool(0, 8, 50ms);
  std::latch all_started(4);
  std::latch release(1);
  std::vector<std::future<void>> blocked;
  for (int i = 0; i < 4; ++i) {
    blocked.push_back(pool.submit([&] {
      all_started.count_down();
      release.wait();
    }));
  }
  all_started.wait();  // four tasks block at once: the pool grew to hold them
  EXPECT_GE(pool.thread_count(), 4u);
  release.count_down();
  for (auto& f : blocked) f.get();
}

TEST(TaskPool, WorkAfterShutdownIsRefused) {
  TaskPool pool(1, 1);
  pool.shutdown();
  auto f = pool.submit([] { return 1; });
  EXPECT_THROW(f.get(), std::runtime_error);
}

TEST(CancelFlag, CopiesShareTheFlagAndWaitersWakeAtOnce) {
  CancelFlag flag;
  CancelFlag copy = flag;
  EXPECT_FALSE(copy.wait_for(1ms));
  std::jthread canceller([flag] {
    std::this_thread::sleep_for(5ms);
    flag.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(copy.wait_for(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(copy.is_cancelled());
}

}  // namespace
}  // namespace quorbit::core
