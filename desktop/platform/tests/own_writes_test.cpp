// The ring of own clipboard writes: which change counts it credits to which class.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/time/time.h"
#include "desktop/platform/own_writes.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::platform {
namespace {

using own_writes::OwnWrites;

TEST(OwnWritesRing, KeepsTheLast32AndOneRecordPerCount) {
  OwnWrites ring;
  for (std::uint64_t count = 1; count <= 33; ++count) ring.record(count, 0);
  EXPECT_EQ(ring.class_of(1), own_writes::foreign);  // pushed out by the 33rd
  EXPECT_EQ(ring.class_of(2), 0);
  EXPECT_EQ(ring.class_of(33), 0);
  ring.record(20, 2);  // the same count again: one record, the later class
  EXPECT_EQ(ring.class_of(20), 2);
  ring.record(34, 1);  // 33 records: the oldest (2) goes
  EXPECT_EQ(ring.class_of(2), own_writes::foreign);
  EXPECT_EQ(ring.class_of(3), 0);
  EXPECT_EQ(ring.class_of(20), 2);
  EXPECT_EQ(ring.class_of(999), own_writes::foreign);  // another program's change
}

// A clock whose sleeps move it forward at once, counting the time they waited.
class SteppingClock final : public core::Clock {
 public:
  core::SystemTime now() const override { return core::SystemTime{} + (steady_ - core::SteadyTime{}); }
  core::SteadyTime steady() const override { return steady_; }
  bool sleep_until(core::SteadyTime deadline, std::stop_token) override {
    if (deadline > steady_) {
      waited += deadline - steady_;
      steady_ = deadline;
    }
    return true;
  }
  std::chrono::nanoseconds waited{0};

 private:
  core::SteadyTime steady_{std::chrono::hours(1)};
};

// A clipboard whose change count moves `delay` readings after a write that changes it,
// as X11's owner events arrive a moment after the write.
class CountingPlatform : public HeadlessPlatform {
 public:
  std::optional<std::uint64_t> pasteboard_change_count() override {
    if (pending_ > 0 && --pending_ == 0) ++count_;
    return count_.load();
  }
  Result<> write_pasteboard(const PasteboardContent&, std::string_view, bool) override { return write(); }
  Result<> clipboard_write_image(std::string_view) override { return write(); }
  Result<> clipboard_write_files(const std::vector<std::string>&) override { return write(); }

  int delay = 1;        // readings until the write's event arrives (1: at once)
  bool changes = true;  // whether a write moves the count
  bool fails = false;   // whether a write reports failure
  std::atomic<std::uint64_t> count_{100};

 private:
  Result<> write() {
    if (changes) pending_ = delay;
    if (fails) return std::unexpected(PlatformError::clipboard("refused"));
    return {};
  }
  int pending_ = 0;
};

TEST(OwnWritesTracked, CreditsTheCountTheWriteProducedToItsClass) {
  CountingPlatform platform;
  SteppingClock clock;
  auto text = PasteboardContent::of_text("hello");

  platform.delay = 4;  // arrives after the write returned: the write waits for it
  ASSERT_TRUE(own_writes::write_history_entry(platform, clock, text, "org.example.app", false));
  {
    std::lock_guard lock(own_writes::lock());
    EXPECT_EQ(own_writes::ring().class_of(101), own_writes::history_entry);
  }

  platform.delay = 1;
  ASSERT_TRUE(own_writes::write_image(platform, clock, "png"));
  ASSERT_TRUE(own_writes::write_files(platform, clock, {"/tmp/a"}));
  {
    std::lock_guard lock(own_writes::lock());
    EXPECT_EQ(own_writes::ring().class_of(102), own_writes::for_user);
    EXPECT_EQ(own_writes::ring().class_of(103), own_writes::for_user);
  }

  // A write that did not move the count adds nothing, once it has waited the settle limit
  // on the writer's clock; a failed one that moved it counts.
  platform.changes = false;
  clock.waited = {};
  ASSERT_TRUE(own_writes::write_image(platform, clock, "png"));
  EXPECT_EQ(clock.waited, own_writes::settle_limit);
  platform.changes = true;
  platform.fails = true;
  EXPECT_FALSE(own_writes::write_image(platform, clock, "png"));
  EXPECT_EQ(platform.count_.load(), 104u);
  std::lock_guard lock(own_writes::lock());
  EXPECT_EQ(own_writes::ring().class_of(104), own_writes::for_user);
  EXPECT_EQ(own_writes::ring().class_of(105), own_writes::foreign);
}

TEST(OwnWritesTracked, WithoutAChangeCountNothingIsRecorded) {
  HeadlessPlatform platform;  // no change count on a machine without a display
  SteppingClock clock;
  platform.script("write_pasteboard", Result<>{});
  ASSERT_TRUE(own_writes::write_history_entry(platform, clock, PasteboardContent::of_text("x"), "", false));
  std::lock_guard lock(own_writes::lock());
  EXPECT_EQ(own_writes::ring().class_of(0), own_writes::foreign);
}

}  // namespace
}  // namespace quorbit::platform
