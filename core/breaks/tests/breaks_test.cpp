// Break configuration reading and the break schedule's timers, pauses and absences.
#include "core/breaks/breaks.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <date/date.h>
#include <gtest/gtest.h>

namespace quorbit::core::breaks {
namespace {

// Checks the break settings' JSON reading and writing, the schedule's timers and the search for
// the next local day. The schedule tests feed made-up times to advance instead of waiting, often
// through tick_seconds, which carries one clock across calls. A first tick only sets the time
// base, so n one-second ticks after it count n seconds. The time zone tests change TZ for the
// whole process, and their fixture puts it back afterwards.
TEST(BreakConfiguration, ReadsWholeOrFallsBackToTheWholeDefault) {
  BreakConfiguration eyes_on;
  eyes_on.eyes_enabled = true;
  BreakConfiguration custom{true, true, 1, 240, 10, 900, false, false};
  struct Case {
    const char* text;
    BreakConfiguration expected;
  };
  // Several rows sit one step past a limit: 901 against 900, nine array entries against eight.
  // 4294967297 would become 1, a valid interval, if it were cut to 32 bits, so only a real range
  // check passes that row.
  const Case cases[] = {
      {"{}", {}},
      {R"({"eye_interval_minutes":0})", {}},                 // out of range: all default
      {R"({"eyes_enabled":true,"colour":"red"})", eyes_on},  // other keys ignored
      {R"({"eyes_enabled":true,"movement_duration_seconds":901})", {}},
      {R"({"eyes_enabled":true,"eyes_enabled":false})", {}},  // key given twice
      {R"({"eyes_enabled":"yes"})", {}},
      {R"({"eyes_enabled":true,"eye_interval_minutes":20.5})", {}},
      {R"({"eyes_enabled":true,"eye_interval_minutes":-1})", {}},
      {R"({"eyes_enabled":true,"eye_interval_minutes":4294967297})", {}},
      {"[true,true,1,240,10,900,false,false]", custom},
      {"[true]", eyes_on},
      {"[true,true,1,240,10,900,false,false,1]", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(BreakConfiguration::from_json(c.text), c.expected) << c.text;
}

TEST(BreakConfiguration, WritesCompactJsonInFieldOrderAndReadsItBack) {
  // The four numbers differ from each other and from the defaults, so a swapped or dropped key
  // shows up.
  BreakConfiguration c{true, false, 25, 90, 30, 300, true, false};
  EXPECT_EQ(c.to_json(), R"({"eyes_enabled":true,"movement_enabled":false,"eye_interval_minutes":25,)"
                         R"("movement_interval_minutes":90,"eye_duration_seconds":30,"movement_duration_seconds":300,)"
                         R"("accounts_for_inactivity":true,"plays_sound":false})");
  EXPECT_EQ(BreakConfiguration::from_json(c.to_json()), c);
}

// The defaults give timers of 60 and 120 seconds; break lengths stay at 20 and 180.
BreakConfiguration config(bool eyes, bool movement, std::uint32_t eye_minutes = 1, std::uint32_t movement_minutes = 2) {
  BreakConfiguration c;
  c.eyes_enabled = eyes;
  c.movement_enabled = movement;
  c.eye_interval_minutes = eye_minutes;
  c.movement_interval_minutes = movement_minutes;
  return c;
}

// Ticks once a second while present and not busy, from monotonic time t.
void tick_seconds(BreakSchedule& s, double& t, int seconds, bool busy = false) {
  for (int i = 0; i < seconds; ++i) {
    t += 1;
    s.advance(1'700'000'000 + static_cast<std::int64_t>(t), true, busy, t, 0);
  }
}

TEST(BreakSchedule, EyeBreakStartsWhenItsTimerReachesZeroAndCompletesAfterItsLength) {
  BreakSchedule s(config(true, false), std::nullopt);
  double t = 0;
  s.advance(1'700'000'000, true, false, t, 0);  // first tick: nothing elapsed
  tick_seconds(s, t, 59);
  EXPECT_FALSE(s.current());
  EXPECT_EQ(s.due_in(BreakKind::Eye), 1.0);
  // The 60th second brings the timer to 0 and starts the break in the same tick, with its full 20
  // seconds.
  tick_seconds(s, t, 1);
  ASSERT_TRUE(s.current());
  EXPECT_EQ(s.current()->kind, BreakKind::Eye);
  EXPECT_EQ(s.current()->id, 1u);
  EXPECT_EQ(s.current()->remaining, 20.0);
  tick_seconds(s, t, 19);
  ASSERT_TRUE(s.current());
  tick_seconds(s, t, 1);
  EXPECT_FALSE(s.current());
  ASSERT_TRUE(s.last_completed());
  EXPECT_EQ(s.last_completed()->id, 1u);
  EXPECT_EQ(s.due_in(BreakKind::Eye), 60.0);
  EXPECT_EQ(s.due_in(BreakKind::Movement), std::nullopt);
}

TEST(BreakSchedule, MovementWinsWhenBothAreDueAndItsCompletionRestsTheEyes) {
  BreakSchedule s(config(true, true, 1, 1), std::nullopt);
  double t = 0;
  s.advance(0, true, false, t, 0);
  tick_seconds(s, t, 60);
  ASSERT_TRUE(s.current());
  EXPECT_EQ(s.current()->kind, BreakKind::Movement);
  EXPECT_EQ(s.remaining(BreakKind::Eye), 0.0);  // stands still during a movement break
  tick_seconds(s, t, 180);
  EXPECT_FALSE(s.current());
  EXPECT_EQ(s.remaining(BreakKind::Eye), 60.0);
  // If the eye timer had not been refilled it would still be 0, and this tick would start an eye
  // break at once.
  tick_seconds(s, t, 1);
  EXPECT_FALSE(s.current());
}

TEST(BreakSchedule, BusyTicksHoldADueBreakBack) {
  BreakSchedule s(config(true, false), std::nullopt);
  double t = 0;
  s.advance(0, true, false, t, 0);
  // The timer reaches 0 on the 60th tick and stays there for the five after it.
  tick_seconds(s, t, 65, /*busy=*/true);
  EXPECT_FALSE(s.current());
  tick_seconds(s, t, 1);
  EXPECT_TRUE(s.current());
}

TEST(BreakSchedule, IdlenessOfFiveMinutesIsAnAbsenceDatedBackAndALongAbsenceIsABreak) {
  BreakSchedule s(config(true, false, 10), std::nullopt);
  s.advance(0, true, false, 1000, 0);
  s.advance(0, true, false, 1100, 299);  // 299 s idle: still here, time counts
  EXPECT_EQ(s.remaining(BreakKind::Eye), 500.0);
  EXPECT_FALSE(s.was_away());
  s.advance(0, true, false, 1101, 300);  // away since 801
  EXPECT_TRUE(s.was_away());
  s.advance(0, true, false, 1102, 0);  // back: 301 s away resets, this tick does not count
  EXPECT_EQ(s.remaining(BreakKind::Eye), 600.0);

  BreakSchedule short_absence(config(true, false, 10), std::nullopt);
  short_absence.advance(0, true, false, 0, 0);
  short_absence.advance(0, true, false, 100, 0);
  short_absence.advance(0, false, false, 101, 0);  // not present: away since 101
  short_absence.advance(0, false, false, 340, 0);
  short_absence.advance(0, true, false, 341, 0);  // 240 s away: nothing changes
  EXPECT_EQ(short_absence.remaining(BreakKind::Eye), 500.0);
  // Counting resumes with one second. Neither the 240 seconds away nor the tick of the return has
  // been taken from the timer.
  short_absence.advance(0, true, false, 342, 0);
  EXPECT_EQ(short_absence.remaining(BreakKind::Eye), 499.0);
}

TEST(BreakSchedule, ButtonsEndOrSnoozeOnlyTheRunningBreak) {
  BreakSchedule s(config(true, true, 60, 1), std::nullopt);
  double t = 0;
  s.advance(0, true, false, t, 0);
  tick_seconds(s, t, 60);
  ASSERT_TRUE(s.current());
  const auto id = s.current()->id;
  s.act(true, id + 1);  // stale
  EXPECT_TRUE(s.current());
  EXPECT_EQ(s.remaining(BreakKind::Eye), 3540.0);
  s.act(false, id);  // snooze a movement break: eye timer stays above 300
  EXPECT_FALSE(s.current());
  EXPECT_EQ(s.remaining(BreakKind::Movement), 300.0);
  EXPECT_EQ(s.remaining(BreakKind::Eye), 3540.0);

  BreakSchedule low(config(true, true, 3, 1), std::nullopt);
  t = 0;
  low.advance(0, true, false, t, 0);
  tick_seconds(low, t, 60);  // eye timer now at 120
  ASSERT_TRUE(low.current());
  // Snoozing moves the movement break 300 seconds off, so an eye timer below that has to be raised
  // to it.
  low.act(false, low.current()->id);
  EXPECT_EQ(low.remaining(BreakKind::Eye), 300.0);
}

TEST(BreakSchedule, PauseEndsAtItsEndTimeWithFullTimers) {
  BreakSchedule s(config(true, false), 5000);
  s.advance(4999, true, false, 0, 0);
  s.advance(4999, true, false, 30, 0);
  EXPECT_EQ(s.paused_until(), 5000);
  EXPECT_EQ(s.remaining(BreakKind::Eye), 60.0);
  // The end time itself already ends the pause. The second since the last tick is not counted, so
  // the timer reads 60 and not 59.
  s.advance(5000, true, false, 31, 0);
  EXPECT_EQ(s.paused_until(), std::nullopt);
  EXPECT_EQ(s.remaining(BreakKind::Eye), 60.0);
}

TEST(BreakSchedule, ConfigureResetsOnlyTheKindsThatChanged) {
  BreakSchedule s(config(true, true, 1, 2), std::nullopt);
  double t = 0;
  s.advance(0, true, false, t, 0);
  tick_seconds(s, t, 60);
  ASSERT_TRUE(s.current());  // eye break running, movement timer at 60
  auto same = s.configuration();
  // Sound belongs to neither kind, so the running eye break and both timers must survive the
  // change.
  same.plays_sound = false;
  s.configure(same);
  EXPECT_TRUE(s.current());
  EXPECT_EQ(s.remaining(BreakKind::Movement), 60.0);
  auto invalid = same;
  invalid.eye_duration_seconds = 5;
  s.configure(invalid);
  EXPECT_TRUE(s.configuration().eye_duration_seconds == 20);
  auto longer = same;
  // A new length counts as a change to eye breaks: the running one is dropped and its timer goes
  // from 0 to 60, while movement keeps its 60.
  longer.eye_duration_seconds = 30;
  s.configure(longer);
  EXPECT_FALSE(s.current());
  EXPECT_EQ(s.remaining(BreakKind::Eye), 60.0);
  EXPECT_EQ(s.remaining(BreakKind::Movement), 60.0);
}

// ---- local midnight across daylight-saving changes ----------------------------------

class InZone : public ::testing::Test {
 protected:
  void use(const char* zone) {
    setenv("TZ", zone, 1);
    // Applies the new TZ at once; localtime_r is not required to read the variable again by
    // itself.
    tzset();
  }
  // TZ belongs to the process, so a zone left behind would carry over into later tests. A variable
  // that was unset before is unset again, not set to empty text.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Read when the fixture is built, before a test calls use. The text is copied because setenv can
  // invalidate the pointer from getenv.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// Unix seconds of a UTC time.
std::int64_t utc(int y, unsigned m, unsigned d, int h, int min = 0) {
  // sys_days counts plain UTC days, so the expected values do not depend on TZ or on the code
  // under test.
  return std::chrono::duration_cast<std::chrono::seconds>(
             (date::sys_days{date::year{y} / m / d} + std::chrono::hours(h) + std::chrono::minutes(min))
                 .time_since_epoch())
      .count();
}

TEST_F(InZone, TomorrowIsTheFirstInstantOfTheNextLocalDay) {
  struct Case {
    const char* zone;
    std::int64_t now;
    std::int64_t expected;
    const char* why;
  };
  // Berlin is one hour ahead of UTC in winter and two in summer, so midnight falls at 23:00 UTC
  // before the March change and at 22:00 after it. On 31 March, 86,400 seconds after one midnight
  // would be an hour late for the next.
  const Case cases[] = {
      {"Europe/Berlin", utc(2024, 3, 30, 21), utc(2024, 3, 30, 23), "night before a 23-hour day"},
      {"Europe/Berlin", utc(2024, 3, 31, 10), utc(2024, 3, 31, 22), "during the 23-hour day"},
      {"Europe/Berlin", utc(2024, 10, 27, 10), utc(2024, 10, 27, 23), "during the 25-hour day"},
      {"Europe/Berlin", utc(2024, 10, 26, 21, 59), utc(2024, 10, 26, 22), "one minute before midnight"},
      {"America/Santiago", utc(2023, 9, 2, 20), utc(2023, 9, 3, 4), "midnight skipped: day starts at 01:00"},
      {"America/Havana", utc(2024, 11, 2, 16), utc(2024, 11, 3, 4), "midnight twice: the first counts"},
      {"America/Havana", utc(2024, 3, 9, 16), utc(2024, 3, 10, 5), "midnight skipped in spring"},
      {"UTC", utc(2024, 12, 31, 23, 59), utc(2025, 1, 1, 0), "next year"},
  };
  for (const auto& c : cases) {
    use(c.zone);
    EXPECT_EQ(tomorrow(c.now), c.expected) << c.zone << ": " << c.why;
  }
}

TEST_F(InZone, PausedUntilTomorrowResumesAtLocalMidnightAcrossTheAutumnChange) {
  use("Europe/Berlin");
  // 2024-10-27 has 25 hours in Berlin: paused at 10:00 UTC that day, breaks come back
  // at 00:00 CET on the 28th (23:00 UTC), not an hour early or late.
  const auto now = utc(2024, 10, 27, 10);
  const auto until = tomorrow(now);
  ASSERT_EQ(until, utc(2024, 10, 27, 23));
  BreakSchedule s(config(true, false), until);
  double t = 0;
  s.advance(*until - 1, true, false, t, 0);
  EXPECT_TRUE(s.paused_until());
  // The pause ends on this tick, which counts nothing; that is why the loop needs 60 more ticks
  // for the one-minute interval.
  s.advance(*until, true, false, ++t, 0);
  EXPECT_FALSE(s.paused_until());
  for (int i = 1; i <= 60; ++i) s.advance(*until + i, true, false, ++t, 0);
  ASSERT_TRUE(s.current());  // first eye break one interval after the pause ended
  EXPECT_EQ(s.current()->kind, BreakKind::Eye);
}

}  // namespace
}  // namespace quorbit::core::breaks
