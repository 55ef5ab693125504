// Command Mode's reading of the selection: asked once more 120 ms later when there is
// none, through the clock the application is given.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/time/time.h"
#include "desktop/dictation/session.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::dictation {
namespace {

namespace ws = window_shell;

// A clock that stands still and keeps the length of every wait, which returns at once.
class WaitsClock final : public core::Clock {
 public:
  core::SystemTime now() const override { return core::SystemTime{}; }
  core::SteadyTime steady() const override { return core::SteadyTime{}; }
  bool sleep_until(core::SteadyTime deadline, std::stop_token) override {
    std::lock_guard lock(mutex_);
    waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady()));
    return true;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;  // guards waits_
  std::vector<std::chrono::milliseconds> waits_;
};

TEST(Selection, IsAskedOnceMoreAfter120Milliseconds) {
  ws::App shell{std::make_unique<ws::HeadlessBackend>(ws::HeadlessBackend::Options{})};
  auto app = shell.handle();
  auto platform = std::make_shared<platform::HeadlessPlatform>();
  auto clock = std::make_shared<WaitsClock>();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  app.manage(std::shared_ptr<core::Clock>(clock));

  EXPECT_EQ(read_selection(app), std::nullopt);
  EXPECT_EQ(platform->count("selected_text"), 2u);
  EXPECT_EQ(clock->waits(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(120)});

  platform->script<std::optional<std::string>>("selected_text", std::string("hello"));
  EXPECT_EQ(read_selection(app), "hello");
  EXPECT_EQ(clock->waits().size(), 1u) << "a selection read at once is not asked again";
}

}  // namespace
}  // namespace quorbit::desktop::dictation
