// The break-reminder service. See service.h.
#include "desktop/break_reminders/service.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "core/settings/state.h"
#include "core/tasks/tasks.h"

namespace quorbit::desktop::break_reminders {

using records::CardButton;
using records::CardSymbol;
using records::PreviewAction;

namespace {

constexpr auto fast_pace = std::chrono::seconds(1);  // while a break runs: countdown in step
constexpr auto slow_pace = std::chrono::seconds(5);
constexpr double stall_gap = 30;  // seconds between ticks beyond which time went unobserved
constexpr auto finish_leave = std::chrono::milliseconds(2200);
constexpr auto pause_leave = std::chrono::milliseconds(1300);

const char* kind_title(core::breaks::BreakKind kind) {
  return kind == core::breaks::BreakKind::Eye ? "Eye break" : "Movement";
}

std::optional<std::tm> local_time(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm out{};
  if (localtime_r(&t, &out) == nullptr) return std::nullopt;
  return out;
}

// "4:10 PM": the hour 1 to 12 without a leading zero. Written by hand rather than with
// strftime's %p, which is empty in some locales.
std::string clock_text(const std::tm& t) {
  // Hour 0 gives 12 AM, 12 gives 12 PM and 16 gives 4 PM.
  int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  return fmt::format("{}:{:02} {}", hour, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
}

std::string paused_text(std::int64_t until, std::int64_t now_unix) {
  auto end = local_time(until);
  auto today = local_time(now_unix);
  if (!end || !today) return "Paused";
  // The start of tomorrow is compared with tomorrow() itself: where a time change skips
  // midnight the day starts at 01:00, and that pause still reads "until tomorrow".
  if (auto next_day = core::breaks::tomorrow(now_unix); next_day && *next_day == until) return "Paused until tomorrow";
  // The year is compared first: 1 January is day 0 of its year and would otherwise sort before 31
  // December. A one-hour pause begun at 23:30 has a later date but ends at 00:30, so it reads
  // "Paused until 12:30 AM".
  bool later_date = std::tie(end->tm_year, end->tm_yday) > std::tie(today->tm_year, today->tm_yday);
  if (later_date && end->tm_hour == 0 && end->tm_min == 0 && end->tm_sec == 0) return "Paused until tomorrow";
  return "Paused until " + clock_text(*end);
}

std::vector<CardButton> break_buttons() {
  return {{"Snooze 5 minutes", PreviewAction::snooze, CardSymbol::clock},
          {"Pause breaks until tomorrow", PreviewAction::pause_today, CardSymbol::moon_zzz},
          {"End break", PreviewAction::dismiss, CardSymbol::xmark}};
}

double length_of(core::breaks::BreakKind kind, const core::breaks::BreakConfiguration& c) {
  return kind == core::breaks::BreakKind::Eye ? c.eye_duration_seconds : c.movement_duration_seconds;
}

}  // namespace

// The first case that applies wins: a pause hides being away, and both hide a running break. The
// service calls this with inner_ held, except in the constructor, because the schedule changes
// under that lock.
std::string status_text(const core::breaks::BreakSchedule& schedule, std::int64_t now_unix) {
  if (const auto& until = schedule.paused_until()) return paused_text(*until, now_unix);
  if (schedule.was_away()) return "Waiting for you to come back";
  if (const auto& current = schedule.current())
    return current->kind == core::breaks::BreakKind::Eye ? "Eye break now" : "Movement break now";
  auto eye = schedule.due_in(core::breaks::BreakKind::Eye);
  auto movement = schedule.due_in(core::breaks::BreakKind::Movement);
  if (!eye && !movement) return "Breaks are off";
  // When both are due at the same moment, the movement break is named.
  bool movement_next = movement && (!eye || *movement <= *eye);
  double seconds = movement_next ? *movement : *eye;
  // Rounded up: 61 seconds read "in 2 min", 60 or fewer "in under a minute". Whole minutes also
  // keep the text steady between ticks, so the tray is not refreshed at every one.
  auto minutes = static_cast<std::int64_t>(std::ceil(seconds / 60));
  std::string when = minutes >= 2 ? fmt::format("in {} min", minutes) : "in under a minute";
  return fmt::format("Next {} {}", movement_next ? "movement break" : "eye break", when);
}

// The card gets the moment the break ends, not the seconds left, so it can count down without an
// update at each tick.
records::CardContent running_card(core::breaks::BreakKind kind, std::chrono::steady_clock::time_point deadline,
                                  double length) {
  records::CardContent card;
  card.buttons = break_buttons();
  bool eye = kind == core::breaks::BreakKind::Eye;
  card.face =
      records::BreakFace{kind_title(kind), eye ? "Look at something about 20 feet away" : "Stand up and move around",
                         deadline, eye ? "eye" : "figure.walk", length};
  return card;
}

records::CardContent finished_card(core::breaks::BreakKind kind, const core::breaks::BreakConfiguration& c) {
  records::CardContent card;
  card.buttons = {{"Dismiss", PreviewAction::dismiss, CardSymbol::xmark}};
  auto interval = kind == core::breaks::BreakKind::Eye ? c.eye_interval_minutes : c.movement_interval_minutes;
  card.face = records::BreakFace{kind_title(kind), fmt::format("Next one in {} min", interval), std::nullopt,
                                 "checkmark", length_of(kind, c)};
  return card;
}

// origin_ is read through the member services_, since the parameter has already been moved from;
// services_ must therefore be initialised before it.
BreakReminders::BreakReminders(Services services, core::breaks::BreakConfiguration configuration,
                               std::optional<std::int64_t> pause)
    : services_(std::move(services)),
      origin_(services_.clock->steady()),
      schedule_(configuration, pause),
      stored_pause_(pause) {
  last_status_ = status_text(schedule_, unix_now());
}

BreakReminders::~BreakReminders() { stop(); }

// A second call while the thread exists does nothing. The token comes from stopping_, which also
// ends the waits in leave_after(); once stop() was called it stays stopped, so a new thread would
// end at once.
void BreakReminders::start_thread() {
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) return;
  auto stop = stopping_.get_token();
  thread_ = std::jthread([this, stop] {
    // Linux accepts at most 15 characters for a thread name; this one has 14.
    pthread_setname_np(pthread_self(), "quorbit-breaks");
    while (!stop.stop_requested()) {
      bool running = tick();
      services_.clock->sleep_for(running ? fast_pace : slow_pace, stop);
    }
  });
}

// Asks for the stop first, then takes the handle out under the mutex and joins without it. A
// second caller finds an empty handle and returns. A thread cannot join itself, so on the break
// thread the handle is detached instead.
void BreakReminders::stop() {
  stopping_.request_stop();
  std::jthread thread;
  {
    std::lock_guard lock(thread_mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
    thread.join();
  else if (thread.joinable())
    thread.detach();
}

// Seconds since construction on the steady clock, so changes of the wall clock do not touch the
// timers. Pauses use unix_now() instead, since they end at a time of day and are stored.
double BreakReminders::monotonic() const {
  return std::chrono::duration<double>(services_.clock->steady() - origin_).count();
}

std::int64_t BreakReminders::unix_now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(services_.clock->now().time_since_epoch()).count();
}

// Returns true while a break runs, which selects the fast pace. Probes and callbacks run without
// inner_; the state changes under it, and the resulting effects are carried out after it is
// released, because code that builds the tray menu or asks card_shown() takes the same lock.
bool BreakReminders::tick() {
  if (!any_enabled()) return false;  // nothing is sampled while breaks are off
  std::optional<platform::PresenceSample> sample = services_.presence ? services_.presence() : std::nullopt;
  samples_.fetch_add(1);
  // Neither the schedule nor last_seen_ moves without a sample, so a long run of failed probes
  // counts as a gap at the next good one.
  if (!sample) return false;
  const bool present = !sample->screen_locked && sample->on_console && !sample->displays_asleep;
  const bool busy = services_.busy && services_.busy();

  std::vector<Effect> effects;
  std::optional<std::string> changed;
  // The outer optional says whether to write at all; the inner one holds the new end, or none to
  // clear the stored pause.
  std::optional<std::optional<std::int64_t>> pause_to_write;
  {
    std::lock_guard lock(inner_);
    double now = monotonic();
    // Must come before advance(), which would otherwise be handed the gap as ordinary time. Ticks
    // at 100 s and 131 s are 31 s apart and discard it; at 100 s and 130 s they do not.
    if (last_seen_ && now - *last_seen_ > stall_gap) schedule_.discard_unobserved_time();
    last_seen_ = now;
    schedule_.advance(unix_now(), present, busy, now, sample->idle_seconds);
    if (schedule_.paused_until() != stored_pause_) {
      stored_pause_ = schedule_.paused_until();
      pause_to_write = stored_pause_;
    }
    effects = reconcile();
    changed = status_changed();
  }
  if (pause_to_write) {
    write_pause(*pause_to_write);
    refresh_tray();
  }
  apply(std::move(effects));
  if (changed) refresh_tray();  // the submenu's status line
  // Read again, because a button or command may have ended the break while the callbacks ran.
  std::lock_guard lock(inner_);
  return schedule_.current().has_value();
}

// Called with inner_ held. Compares the schedule with the card believed to be up and records the
// new card state at once; returns at most one effect, which apply() carries out after unlocking.
std::vector<BreakReminders::Effect> BreakReminders::reconcile() {
  const auto& current = schedule_.current();
  const bool idle = schedule_.paused_until().has_value() || schedule_.was_away() || !current;
  const auto steady_now = services_.clock->steady();
  auto show_current = [&]() -> std::vector<Effect> {
    if (failed_show_ && *failed_show_ == current->id) return {};  // its card could not be shown
    auto deadline = steady_now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(current->remaining));
    running_ = Running{deadline, current->id, current->kind};
    // Clearing finished_ also disarms the pending leave_after() of the previous card, which would
    // otherwise take down the new one.
    finished_.reset();
    Effect show{Effect::Kind::show, schedule_.configuration().plays_sound,
                running_card(current->kind, deadline, length_of(current->kind, schedule_.configuration())),
                current->id};
    return {std::move(show)};
  };
  if (running_) {
    if (!idle && current->id == running_->id) {
      auto deadline = steady_now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(current->remaining));
      // The deadline is recomputed at each tick and wavers a little. A shift of 1 s is ignored;
      // one of 2 s, as when remaining stood still for a while, updates the card.
      if (std::chrono::abs(deadline - running_->deadline) <= std::chrono::milliseconds(1500)) return {};
      running_->deadline = deadline;
      return {Effect{Effect::Kind::update, false,
                     running_card(current->kind, deadline, length_of(current->kind, schedule_.configuration())),
                     current->id}};
    }
    if (!idle) return show_current();
    auto done = schedule_.last_completed();
    // A break that ran its full course turns its card into the finished one. If it ended in
    // another way, such as by a pause or the user going away, the card is dismissed at once below.
    if (done && done->id == running_->id) {
      finished_ = Finished{running_->id};
      Effect finish{Effect::Kind::finish, false, finished_card(running_->kind, schedule_.configuration()),
                    running_->id};
      running_.reset();
      return {std::move(finish)};
    }
    running_.reset();
    return {Effect{Effect::Kind::dismiss, false, {}, 0}};
  }
  if (idle) return {};
  return show_current();
}

// Called with inner_ held. It stores the new text even where the caller drops the result, since
// menu_items() shows last_status_.
std::optional<std::string> BreakReminders::status_changed() {
  auto text = status_text(schedule_, unix_now());
  if (text == last_status_) return std::nullopt;
  last_status_ = text;
  return text;
}

void BreakReminders::apply(std::vector<Effect> effects) {
  for (auto& effect : effects) {
    switch (effect.kind) {
      case Effect::Kind::show: {
        auto shown = services_.show_card ? services_.show_card(effect.content)
                                         : std::expected<void, std::string>(std::unexpected("No card column."));
        if (!shown) {
          std::fprintf(stderr, "Could not show the break reminder: %s\n", shown.error().c_str());
          // Nothing is on screen: the card stays none, and this break is not tried again.
          std::lock_guard lock(inner_);
          // The lock was free while the card was being shown, so running_ may belong to another
          // break by now; the id check leaves that one alone.
          if (running_ && running_->id == effect.id) running_.reset();
          failed_show_ = effect.id;
          break;
        }
        if (effect.chime) {
          auto feedback = services_.play_feedback ? services_.play_feedback() : std::nullopt;
          if ((!feedback || *feedback) && services_.play_chime) services_.play_chime();
        }
        if (services_.relayout) services_.relayout();
        break;
      }
      case Effect::Kind::update:
        if (services_.update_card)
          if (auto updated = services_.update_card(effect.content); !updated)
            std::fprintf(stderr, "Could not show the break reminder: %s\n", updated.error().c_str());
        break;
      case Effect::Kind::finish:
        // The leave is scheduled before the update, so the card goes even if the update fails, and
        // a slow update does not prolong its stay.
        leave_after(effect.id, finish_leave);
        if (services_.update_card)
          if (auto updated = services_.update_card(effect.content); !updated)
            std::fprintf(stderr, "Could not show the break reminder: %s\n", updated.error().c_str());
        break;
      case Effect::Kind::dismiss:
        if (services_.dismiss_card) services_.dismiss_card();
        break;
    }
  }
}

// The task holds a weak pointer, so a pending leave does not keep the service alive. The clock is
// copied as a raw pointer because the service may be gone during the wait, so it must outlive the
// task.
void BreakReminders::leave_after(std::uint64_t id, std::chrono::milliseconds delay) {
  std::weak_ptr<BreakReminders> weak = weak_from_this();
  auto stop = stopping_.get_token();
  core::Clock* clock = services_.clock;
  // The deadline is taken now, not when the pool gets to the task.
  const auto deadline = clock->steady() + delay;
  (void)core::blocking_pool().post([weak, id, deadline, stop, clock] {
    if (!clock->sleep_until(deadline, stop)) return;
    auto self = weak.lock();
    if (!self) return;
    bool leave = false;
    {
      std::lock_guard lock(self->inner_);
      // If the card was dismissed or followed by another break in the meantime, finished_ is empty
      // or has another id, and the late task does nothing.
      if (self->finished_ && self->finished_->id == id) {
        self->finished_.reset();
        leave = true;
      }
    }
    if (leave && self->services_.dismiss_card) self->services_.dismiss_card();
  });
}

bool BreakReminders::card_shown() const {
  std::lock_guard lock(inner_);
  return running_.has_value() || finished_.has_value();
}

CardActionResult BreakReminders::card_action(PreviewAction action) {
  if (action == PreviewAction::dismiss || action == PreviewAction::snooze) {
    std::optional<std::string> changed;
    {
      std::lock_guard lock(inner_);
      if (running_) schedule_.act(action == PreviewAction::dismiss, running_->id);
      running_.reset();
      // Both are cleared before the dismissal, so neither the next reconcile() nor a pending
      // leave_after() dismisses the card a second time.
      finished_.reset();
      changed = status_changed();
    }
    if (services_.dismiss_card) services_.dismiss_card();
    if (changed) refresh_tray();
    return {std::nullopt, true};
  }
  if (action != PreviewAction::pause_today) return {};
  auto until = core::breaks::tomorrow(unix_now());
  bool card_up = false;
  std::optional<std::uint64_t> leaving;
  {
    std::lock_guard lock(inner_);
    schedule_.pause(until);
    stored_pause_ = until;
    card_up = running_ || finished_;
    if (running_) leaving = running_->id;
    if (finished_) leaving = finished_->id;
    if (leaving) {
      // Marking the card as finished keeps the next tick from dismissing it at once because of the
      // pause; it stays for 1300 ms, then leave_after() removes it.
      finished_ = Finished{*leaving};
      running_.reset();
    }
    (void)status_changed();
  }
  if (leaving) leave_after(*leaving, pause_leave);
  write_pause(until);
  if (!card_up && services_.dismiss_card) services_.dismiss_card();
  refresh_tray();
  return {std::string("Paused until tomorrow"), true};
}

// Mode 0 ends in 3600 seconds, mode 1 at the start of tomorrow, and any other value clears the
// pause. Unlike pause_today on the card, this takes a running card down at once through
// reconcile().
void BreakReminders::pause(int mode) {
  std::optional<std::int64_t> until;
  if (mode == 0) until = unix_now() + 3600;
  if (mode == 1) until = core::breaks::tomorrow(unix_now());
  std::vector<Effect> effects;
  {
    std::lock_guard lock(inner_);
    schedule_.pause(until);
    stored_pause_ = until;
    (void)status_changed();  // shown by the menu rebuild below
    effects = reconcile();
  }
  write_pause(until);
  apply(std::move(effects));
  refresh_tray();
}

void BreakReminders::configure(const core::breaks::BreakConfiguration& configuration) {
  std::vector<Effect> effects;
  std::optional<std::optional<std::int64_t>> pause_to_write;
  {
    std::lock_guard lock(inner_);
    schedule_.configure(configuration);
    if (!configuration.eyes_enabled && !configuration.movement_enabled) {
      schedule_.pause(std::nullopt);  // clears any pause and resets the timers
      // While breaks are off tick() returns before updating last_seen_, so without this reset the
      // time off would count as a stall when they come back on.
      last_seen_.reset();
    }
    if (schedule_.paused_until() != stored_pause_) {
      stored_pause_ = schedule_.paused_until();
      pause_to_write = stored_pause_;
    }
    (void)status_changed();
    effects = reconcile();
  }
  if (pause_to_write) write_pause(*pause_to_write);
  apply(std::move(effects));
}

void BreakReminders::preview(core::breaks::BreakKind kind) {
  std::vector<Effect> effects;
  {
    std::lock_guard lock(inner_);
    const auto& c = schedule_.configuration();
    bool enabled = kind == core::breaks::BreakKind::Eye ? c.eyes_enabled : c.movement_enabled;
    if (enabled && !schedule_.paused_until() && !schedule_.was_away() && !schedule_.current()) {
      schedule_.start_break(kind);
      failed_show_.reset();  // asked for by the user: try the card again
    }
    (void)status_changed();
    effects = reconcile();
  }
  apply(std::move(effects));
}

std::string BreakReminders::status() const {
  std::lock_guard lock(inner_);
  return status_text(schedule_, unix_now());
}

bool BreakReminders::paused() const {
  std::lock_guard lock(inner_);
  return schedule_.paused_until().has_value();
}

// Takes inner_ itself, so it must not be called with the lock held; tick() asks before locking.
bool BreakReminders::any_enabled() const {
  std::lock_guard lock(inner_);
  const auto& c = schedule_.configuration();
  return c.eyes_enabled || c.movement_enabled;
}

std::vector<std::pair<std::string, std::string>> BreakReminders::menu_items() const {
  std::lock_guard lock(inner_);
  // The tray menu turns the empty id into a separator and recognises "break-status". The text is
  // last_status_, the one whose change caused the refresh, rather than a newly computed one.
  std::vector<std::pair<std::string, std::string>> items{{"break-status", last_status_}, {"", ""}};
  if (schedule_.paused_until()) {
    items.emplace_back("break-resume", "Resume Breaks");
  } else {
    items.emplace_back("break-pause-hour", "Pause for 1 Hour");
    items.emplace_back("break-pause-tomorrow", "Pause Until Tomorrow");
  }
  return items;
}

void BreakReminders::write_pause(std::optional<std::int64_t> until) {
  // A failed write is ignored: the pause stays in force in memory.
  if (services_.settings) (void)services_.settings->set_break_pause(until);
}

void BreakReminders::refresh_tray() {
  if (services_.refresh_tray) services_.refresh_tray();
}

}  // namespace quorbit::desktop::break_reminders
