#include "core/time/time.h"

#include <thread>

#include <gtest/gtest.h>

namespace quorbit::core {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FormatsUtcWithMilliseconds) {
  SystemTime t{milliseconds(1714550400123)};
  EXPECT_EQ(format_rfc3339(t), "2024-05-01T08:00:00.123Z");
  EXPECT_EQ(format_rfc3339(t + microseconds(999)), "2024-05-01T08:00:00.123Z");
}

TEST(Rfc3339, ParsesOffsetsAndFractionsAndRefusesNonsense) {
  const SystemTime base{milliseconds(1714550400000)};
  struct Case {
    const char* text;
    std::optional<SystemTime> expected;
  };
  const Case cases[] = {
      {"2024-05-01T08:00:00Z", base},
      {"2024-05-01t08:00:00.5z", base + milliseconds(500)},
      {"2024-05-01 10:00:00+02:00", base},
      {"2024-05-01T07:30:00.000001-00:30", base + microseconds(1)},
      {"2024-02-29T00:00:00Z", SystemTime{sys_days{year{2024} / 2 / 29}}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:00:00", std::nullopt},
      {"2024-05-01T08:00:00.Z", std::nullopt},
      {"2024-05-01T08:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.expected) << c.text;
}

TEST(ManualClock, SleepersWakeOnlyWhenTimeIsAdvancedPastTheirDeadline) {
  ManualClock clock;
  std::atomic<bool> woke{false};
  const auto deadline = clock.steady() + seconds(5);
  std::jthread sleeper([&] {
    EXPECT_TRUE(clock.sleep_until(deadline));
    woke = true;
  });
  clock.advance(seconds(4));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(woke);
  clock.advance(seconds(1));
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(SystemClock, StopRequestEndsASleepEarly) {
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(milliseconds(10));
    stop.request_stop();
  });
  EXPECT_FALSE(system_clock().sleep_for(seconds(30), stop.get_token()));
}

}  // namespace
}  // namespace quorbit::core
