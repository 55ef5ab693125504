// Native work crossing to the main thread: inline there, waited for from elsewhere,
// refused after the loop ended, interrupted when dropped.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::platform {
namespace {

using desktop::window_shell::App;
using desktop::window_shell::HeadlessBackend;

std::unique_ptr<App> make_app() {
  return std::make_unique<App>(std::make_unique<HeadlessBackend>(HeadlessBackend::Options{}));
}

TEST(OnMain, OnTheMainThreadRunsInlineEvenWithoutALoop) {
  auto app = make_app();
  bool ran = false;
  auto r = on_main(app->handle(), [&](MainThreadToken) -> Result<int> {
    ran = true;
    return 7;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(*r, 7);
  post_to_main(app->handle(), [&](MainThreadToken) { ran = false; });
  EXPECT_FALSE(ran);
}

TEST(OnMain, FromWorkersEachGetsItsOwnValueAndErrorsComeBackUnwrapped) {
  auto app = make_app();
  auto h = app->handle();
  std::jthread loop([&] { h.loop().run(); });
  while (h.is_main_thread()) std::this_thread::yield();  // the loop thread took over

  std::atomic<bool> off_main_seen{false};
  auto worker = [&](int n) {
    return on_main(h, [&, n](MainThreadToken) -> Result<std::pair<double, double>> {
      off_main_seen = off_main_seen || !h.is_main_thread();
      return std::pair{n * 1.0, n * 2.0};
    });
  };
  Result<std::pair<double, double>> a, b;
  std::thread t1([&] { a = worker(1); }), t2([&] { b = worker(2); });
  t1.join();
  t2.join();
  EXPECT_EQ(*a, (std::pair{1.0, 2.0}));
  EXPECT_EQ(*b, (std::pair{2.0, 4.0}));
  EXPECT_FALSE(off_main_seen);

  auto failed = on_main(h, [](MainThreadToken) -> Result<> {
    return std::unexpected(PlatformError::native("The clipboard palette has closed."));
  });
  EXPECT_EQ(failed.error(), PlatformError::native("The clipboard palette has closed."));

  // Nested calls run inline and never wait.
  auto nested = on_main(
      h, [&](MainThreadToken) -> Result<int> { return on_main(h, [](MainThreadToken) -> Result<int> { return 3; }); });
  EXPECT_EQ(*nested, 3);

  h.force_exit(0);
  loop.join();

  // After the loop ended the post is refused at once and the closure never runs.
  bool ran = false;
  auto refused = on_main(h, [&](MainThreadToken) -> Result<> {
    ran = true;
    return {};
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(refused.error().kind(), PlatformError::Kind::shell);
}

TEST(OnMain, ATaskDroppedUnrunOrAClosureThatThrowsInterruptsTheCaller) {
  auto app = make_app();
  auto h = app->handle();
  std::latch queued(1);
  // The loop has not run: the worker's task waits in the queue until the loop ends.
  std::jthread worker([&] {
    queued.count_down();
    auto r = on_main(h, [](MainThreadToken) -> Result<> { return {}; });
    EXPECT_EQ(r.error().display(), "The native window operation was interrupted.");
  });
  queued.wait();
  while (h.loop().pending() == 0) std::this_thread::yield();
  h.force_exit(0);
  std::jthread loop([&] { h.loop().run(); });  // ends at once, dropping the queued task
  worker.join();
  loop.join();

  auto app2 = make_app();
  auto h2 = app2->handle();
  std::jthread loop2([&] { h2.loop().run(); });
  while (h2.is_main_thread()) std::this_thread::yield();
  auto thrown = on_main(h2, [](MainThreadToken) -> Result<> { throw std::runtime_error("boom"); });
  EXPECT_EQ(thrown.error().display(), "The native window operation was interrupted.");
  h2.force_exit(0);
}

}  // namespace
}  // namespace quorbit::platform
