// The break-reminder service on a manual clock with scripted presence: the card's life,
// the chime, the status line, pauses, gaps in time and a card that could not be shown.
#include "desktop/break_reminders/service.h"
#include "tests/support/wait.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include <date/date.h>
#include <gtest/gtest.h>

#include "desktop/records/card.h"

namespace quorbit::desktop::break_reminders {
namespace {

using test_support::wait_until;

using namespace std::chrono_literals;
using records::BreakFace;
using records::PreviewAction;

// Sets the process's time zone for one test.
class TimeZone {
 public:
  // Keeps a copy of the old value, because a later setenv may invalidate the pointer getenv
  // returned. An empty previous_ means TZ was not set at all, so the destructor removes the
  // variable instead of setting it. The zone belongs to the whole process: declare the guard
  // before the Fixture, so that the service is gone before the old zone returns.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // mktime and the local-time functions work from the zone tzset loaded, so it follows each
    // change of TZ, here and in the destructor.
    tzset();
  }
  ~TimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// What the service did to the card column, the chime and the tray.
struct Recorder {
  // Guards calls and cards, since the leave-after wait and the break thread may note a call while
  // the test thread polls count. fail_show and presence are read without it, so set them before
  // anything runs in the background.
  std::mutex mutex;
  std::vector<std::string> calls;           // "show", "update", "dismiss", "chime", "tray"
  std::vector<records::CardContent> cards;  // shown and updated contents, in order
  bool fail_show = false;
  std::optional<platform::PresenceSample> presence = platform::PresenceSample{};

  // card is given only for show and update, so cards is shorter than calls and their indexes do
  // not match.
  void note(std::string call, const records::CardContent* card = nullptr) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    if (card) cards.push_back(*card);
  }
  std::size_t count(std::string_view call) {
    std::lock_guard lock(mutex);
    return std::count(calls.begin(), calls.end(), call);
  }
  // Needs at least one show or update before it. Returns a copy, because a later note may move the
  // vector's elements.
  records::CardContent last_card() {
    std::lock_guard lock(mutex);
    return cards.back();
  }
};

// The service's callbacks hold `this`, so the fixture must stay where it is; the mutex in Recorder
// already rules out copying and moving. clock and rec stand before service so that they are
// destroyed after it.
struct Fixture {
  core::ManualClock clock;
  Recorder rec;
  std::shared_ptr<BreakReminders> service;

  explicit Fixture(core::breaks::BreakConfiguration configuration, std::optional<std::int64_t> pause = std::nullopt,
                   core::SystemTime start = core::SystemTime{std::chrono::seconds(1714550400)})
      : clock(start) {
    // busy, relayout and settings stay unset: no work ever holds a break back, and a pause lives
    // only in the schedule.
    Services s;
    s.clock = &clock;
    s.presence = [this] { return rec.presence; };
    s.show_card = [this](const records::CardContent& c) -> std::expected<void, std::string> {
      // Noted before the failure is returned, so count("show") counts attempts, including those
      // that put up no card.
      rec.note("show", &c);
      if (rec.fail_show) return std::unexpected(std::string("no column"));
      return {};
    };
    s.update_card = [this](const records::CardContent& c) -> std::expected<void, std::string> {
      rec.note("update", &c);
      return {};
    };
    s.dismiss_card = [this] { rec.note("dismiss"); };
    s.play_chime = [this] { rec.note("chime"); };
    s.play_feedback = [] { return std::optional<bool>(true); };
    s.refresh_tray = [this] { rec.note("tray"); };
    service = std::make_shared<BreakReminders>(std::move(s), configuration, pause);
  }
  // Ticks every `step` for `total`, as the thread would.
  void run_for(std::chrono::milliseconds total, std::chrono::milliseconds step = 1000ms) {
    // The clock moves before each tick, so the last tick falls exactly on total when step divides
    // it; otherwise the run overshoots to the next whole step. Keep step below the gap that resets
    // the timers (40 s does).
    for (auto t = 0ms; t < total; t += step) {
      clock.advance(step);
      (void)service->tick();
    }
  }
};

core::breaks::BreakConfiguration eyes_only() {
  core::breaks::BreakConfiguration c;
  c.eyes_enabled = true;
  return c;
}

// Throws std::bad_variant_access for a card with another face. The reference points into c, so c
// must outlive it.
const BreakFace& face(const records::CardContent& c) { return std::get<BreakFace>(c.face); }

TEST(BreakReminders, EyeBreakShowsItsCardAndChimeThenFinishesAndLeaves) {
  Fixture f(eyes_only());
  (void)f.service->tick();
  // The first tick above only sets the starting point. 1195 s in steps of 5 s are 239 ticks, one
  // short of the 20 minute interval; the next step reaches 1200 s and starts the break.
  f.run_for(20min - 5s, 5s);
  EXPECT_EQ(f.rec.count("show"), 0u);
  f.run_for(5s, 5s);
  ASSERT_EQ(f.rec.count("show"), 1u);
  EXPECT_EQ(f.rec.count("chime"), 1u);
  EXPECT_TRUE(f.service->card_shown());
  auto shown = f.rec.last_card();
  EXPECT_EQ(face(shown).title, "Eye break");
  EXPECT_EQ(face(shown).subtitle, "Look at something about 20 feet away");
  EXPECT_EQ(face(shown).symbol, "eye");
  EXPECT_EQ(face(shown).total_seconds, 20);
  ASSERT_EQ(shown.buttons.size(), 3u);
  EXPECT_EQ(shown.buttons[0].label, "Snooze 5 minutes");
  EXPECT_EQ(shown.buttons[1].label, "Pause breaks until tomorrow");
  EXPECT_EQ(shown.buttons[2].label, "End break");
  EXPECT_EQ(f.service->status(), "Eye break now");

  // One tick a second until the break has run its length and the completion shows.
  for (int i = 0; i < 30 && f.rec.count("update") == 0; ++i) f.run_for(1s);
  // The loop stops at the first update, so the clock still stands at the moment of completion and
  // the 2.2 s are measured from there. Ticking on would let the card leave too early for the
  // checks below.
  auto done = f.rec.last_card();
  EXPECT_EQ(face(done).subtitle, "Next one in 20 min");
  EXPECT_EQ(face(done).symbol, "checkmark");
  EXPECT_FALSE(face(done).deadline.has_value());
  ASSERT_EQ(done.buttons.size(), 1u);
  EXPECT_EQ(done.buttons[0].label, "Dismiss");
  EXPECT_EQ(f.rec.count("dismiss"), 0u);

  f.clock.advance(2100ms);
  EXPECT_TRUE(test_support::holds_for([&] { return f.rec.count("dismiss") == 0; }, 50ms)) << "still up before 2.2 s";
  // 2100 ms + 200 ms passes the 2.2 s. The wait ends on another thread, hence the polling for the
  // dismissal.
  f.clock.advance(200ms);
  EXPECT_TRUE(wait_until([&] { return f.rec.count("dismiss") == 1; }));
  EXPECT_FALSE(f.service->card_shown());
}

TEST(BreakReminders, EndBreakRemovesTheCardAtOnceWithoutCompletion) {
  Fixture f(eyes_only());
  f.service->preview(core::breaks::BreakKind::Eye);
  ASSERT_EQ(f.rec.count("show"), 1u);
  auto result = f.service->card_action(PreviewAction::dismiss);
  EXPECT_TRUE(result.handled);
  EXPECT_FALSE(result.notice);
  EXPECT_EQ(f.rec.count("dismiss"), 1u);
  EXPECT_FALSE(f.service->card_shown());
  // 30 s outlasts the 20 s break, so a break that was still running would have produced its
  // completion card by now.
  f.run_for(30s);
  EXPECT_EQ(f.rec.count("update"), 0u) << "no completion card";
  EXPECT_FALSE(f.service->card_action(PreviewAction::copy).handled);
}

TEST(BreakReminders, PauseTomorrowFromTheCardLetsItLeaveAndOffersOnlyResume) {
  TimeZone zone("UTC");
  Fixture f(eyes_only());
  f.service->preview(core::breaks::BreakKind::Eye);
  auto result = f.service->card_action(PreviewAction::pause_today);
  EXPECT_EQ(result.notice, "Paused until tomorrow");
  EXPECT_EQ(f.service->status(), "Paused until tomorrow");
  // The clock has not moved since the button, so the leave-after wait cannot have ended yet.
  EXPECT_TRUE(f.service->card_shown()) << "up for 1.3 s";
  f.clock.advance(1300ms);
  EXPECT_TRUE(wait_until([&] { return !f.service->card_shown(); }));
  auto items = f.service->menu_items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].first, "break-status");
  EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"break-resume", "Resume Breaks"}));
}

TEST(BreakReminders, ACardThatCouldNotBeShownIsNotCountedNorTriedAgain) {
  Fixture f(eyes_only());
  f.rec.fail_show = true;
  f.service->preview(core::breaks::BreakKind::Eye);
  EXPECT_EQ(f.rec.count("show"), 1u);
  EXPECT_FALSE(f.service->card_shown());
  EXPECT_EQ(f.rec.count("chime"), 0u);
  // 10 s stays inside the 20 s break: each of these ticks finds a break in progress without a card
  // and must still not try again.
  f.run_for(10s);
  EXPECT_EQ(f.rec.count("show"), 1u);
  EXPECT_EQ(f.rec.count("update"), 0u);
}

TEST(BreakReminders, BothKindsOffSampleNothing) {
  Fixture f(core::breaks::BreakConfiguration{});
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(f.service->tick());
  EXPECT_EQ(f.service->samples(), 0u);
  EXPECT_EQ(f.service->status(), "Breaks are off");
  Fixture on(eyes_only());
  (void)on.service->tick();
  EXPECT_EQ(on.service->samples(), 1u);
}

TEST(BreakReminders, WithoutPresenceNothingRuns) {
  Fixture f(eyes_only());
  f.rec.presence.reset();
  // One minute more than the interval, so a break would have come if time counted without a
  // sample.
  f.run_for(21min, 5s);
  EXPECT_EQ(f.rec.count("show"), 0u);
}

TEST(BreakReminders, AFortySecondGapResetsTheTimersAndThirtyDoesNot) {
  for (auto [gap, expected] :
       {std::pair{40s, "Next eye break in 20 min"}, std::pair{30s, "Next eye break in 10 min"}}) {
    Fixture f(eyes_only());
    (void)f.service->tick();
    f.run_for(10min, 5s);
    EXPECT_EQ(f.service->status(), "Next eye break in 10 min");
    f.clock.advance(gap);
    (void)f.service->tick();
    // After the 30 s gap this reads the same whether or not the gap was counted: 600 s and 570 s
    // left both round up to 10 minutes.
    EXPECT_EQ(f.service->status(), expected) << gap.count();
  }
}

TEST(BreakStatus, MinutesLeftAndTheKindNamed) {
  struct Case {
    double eye, movement;  // seconds left; negative: kind off
    const char* expected;
  };
  const Case cases[] = {
      {60, -1, "Next eye break in under a minute"},
      {61, -1, "Next eye break in 2 min"},
      {12 * 60, -1, "Next eye break in 12 min"},
      {600, 600, "Next movement break in 10 min"},  // a tie names the movement break
      {300, 600, "Next eye break in 5 min"},
  };
  // count_down takes the time already spent, so 61 s left of the 1200 s interval is passed as
  // 1139. Minutes are rounded up, which makes 61 s "2 min", while exactly 60 s is still "under a
  // minute".
  for (const auto& c : cases) {
    core::breaks::BreakConfiguration config;
    config.eyes_enabled = c.eye >= 0;
    config.movement_enabled = c.movement >= 0;
    config.eye_interval_minutes = 20;
    config.movement_interval_minutes = 20;
    core::breaks::BreakSchedule schedule(config, std::nullopt);
    if (c.eye >= 0) schedule.count_down(core::breaks::BreakKind::Eye, 1200 - c.eye);
    if (c.movement >= 0) schedule.count_down(core::breaks::BreakKind::Movement, 1200 - c.movement);
    EXPECT_EQ(status_text(schedule, 1714550400), c.expected);
  }
}

// Right only while TZ is set to the same zone, as mktime knows no other. Seconds of `when` are
// dropped. For 7 September 2024 20:00 the fields are year 124, month 8 (counted from 0), day 7,
// hour 20.
std::int64_t local_unix(const char* zone, date::local_seconds when) {
  // mktime in the given zone (the TimeZone guard has set TZ).
  (void)zone;
  auto days = date::floor<date::days>(when);
  date::year_month_day ymd(days);
  date::hh_mm_ss hms(when - days);
  std::tm t{};
  t.tm_year = int(ymd.year()) - 1900;
  t.tm_mon = int(unsigned(ymd.month())) - 1;
  t.tm_mday = int(unsigned(ymd.day()));
  t.tm_hour = int(hms.hours().count());
  t.tm_min = int(hms.minutes().count());
  // Lets mktime find out whether summer time applies: Santiago has it in March but not on the
  // evening of 7 September, so a fixed value would put one of them an hour off.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(BreakStatus, PausesReadInLocalTimeAndOverASkippedMidnight) {
  TimeZone zone("America/Santiago");
  using namespace date;
  // 3:10 PM local: a pause of one hour ends at 4:10 PM.
  auto afternoon = local_unix("America/Santiago", local_days{2024_y / March / 12} + 15h + 10min);
  Fixture f(eyes_only(), std::nullopt, core::SystemTime{std::chrono::seconds(afternoon)});
  f.service->pause(0);
  EXPECT_EQ(f.service->status(), "Paused until 4:10 PM");
  f.service->pause(2);
  EXPECT_FALSE(f.service->paused());

  // Chile moves its clocks at midnight: 2024-09-08 starts at 01:00. Paused until
  // tomorrow still reads so.
  auto evening = local_unix("America/Santiago", local_days{2024_y / September / 7} + 20h);
  auto next_day = core::breaks::tomorrow(evening);
  ASSERT_TRUE(next_day);
  // Built directly rather than through the fixture, whose clock stands in March.
  core::breaks::BreakSchedule schedule(eyes_only(), next_day);
  EXPECT_EQ(status_text(schedule, evening), "Paused until tomorrow");
  core::breaks::BreakSchedule ordinary(eyes_only(), local_unix("America/Santiago", local_days{2024_y / March / 13}));
  EXPECT_EQ(status_text(ordinary, afternoon), "Paused until tomorrow");
  // Counterpart of the skipped midnight: 13 March has a 00:00, so a pause ending at 1:00 is not
  // the start of that day and is named by its time.
  core::breaks::BreakSchedule early(eyes_only(), local_unix("America/Santiago", local_days{2024_y / March / 13} + 1h));
  EXPECT_EQ(status_text(early, afternoon), "Paused until 1:00 AM");
}

TEST(BreakReminders, TheThreadStopsWithinOneWakeUp) {
  Fixture f(eyes_only());
  f.service->start_thread();
  EXPECT_TRUE(wait_until([&] { return f.service->samples() >= 1; }));
  // The manual clock never moves, so only the stop can end the thread's wait.
  f.service->stop();
  // Read after stop has waited for the thread, so the number is final. The 10 s advance exceeds
  // both the 1 s and the 5 s wait, so a thread still alive would tick and take another sample.
  auto samples = f.service->samples();
  f.clock.advance(10s);
  EXPECT_TRUE(test_support::holds_for([&] { return f.service->samples() == samples; }, 20ms));
}

}  // namespace
}  // namespace quorbit::desktop::break_reminders
