// The break schedule and configuration; the rules are described in breaks.h.
#include "core/breaks/breaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <date/date.h>

namespace quorbit::core::breaks {
namespace {

// Reads and writes the break settings as JSON, counts screen time down to eye and movement breaks,
// and finds when the next local day begins. Settings text passes through from_json, read_value and
// read_field, and one bad value gives up the whole set. The schedule holds one timer per kind and
// at most one running break. Each advance deals first with a pause, then with absence, and only
// then spends elapsed time on the timers or the running break. The other calls change that same
// state between ticks.
constexpr std::array<std::string_view, 8> kKeys = {
    "eyes_enabled",         "movement_enabled",          "eye_interval_minutes",    "movement_interval_minutes",
    "eye_duration_seconds", "movement_duration_seconds", "accounts_for_inactivity", "plays_sound"};

constexpr double kAwaySeconds = 300;  // five minutes without input, or away, counts as a break
constexpr double kSnoozeSeconds = 300;

bool read_bool(const json::Value& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// The unsigned test comes first because the JSON library also calls unsigned values integers, and
// a huge one read as signed would wrap. The range is checked before the cast: 4294967297 is
// refused, where a bare cast would turn it into 1, a valid interval.
bool read_u32(const json::Value& v, std::uint32_t& out) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
  }
  return false;  // fractions, texts and the rest
}

// The index is both a position in kKeys and a position in the array form, so the key list, these
// cases and stored arrays must keep one order. Moving a key alone would send its value to another
// field.
bool read_field(std::size_t i, const json::Value& v, BreakConfiguration& c) {
  switch (i) {
    case 0:
      return read_bool(v, c.eyes_enabled);
    case 1:
      return read_bool(v, c.movement_enabled);
    case 2:
      return read_u32(v, c.eye_interval_minutes);
    case 3:
      return read_u32(v, c.movement_interval_minutes);
    case 4:
      return read_u32(v, c.eye_duration_seconds);
    case 5:
      return read_u32(v, c.movement_duration_seconds);
    case 6:
      return read_bool(v, c.accounts_for_inactivity);
    case 7:
      return read_bool(v, c.plays_sound);
    default:
      return false;
  }
}

bool in(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; }

// Local calendar date of a Unix time in the process's time zone.
std::optional<date::year_month_day> local_date(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return date::year{tm.tm_year + 1900} / date::month{static_cast<unsigned>(tm.tm_mon + 1)} /
         date::day{static_cast<unsigned>(tm.tm_mday)};
}

}  // namespace

bool BreakConfiguration::is_valid() const {
  return in(eye_interval_minutes, 1, 240) && in(movement_interval_minutes, 1, 240) &&
         in(eye_duration_seconds, 10, 120) && in(movement_duration_seconds, 30, 900);
}

std::optional<BreakConfiguration> BreakConfiguration::read_value(const json::Value& value) {
  BreakConfiguration c;
  if (value.is_object()) {
    for (const auto& [key, v] : value.items()) {
      auto it = std::find(kKeys.begin(), kKeys.end(), key);
      if (it == kKeys.end()) continue;  // other keys are ignored
      if (!read_field(static_cast<std::size_t>(it - kKeys.begin()), v, c)) return std::nullopt;
    }
  } else if (value.is_array()) {
    if (value.size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_field(i, value[i], c)) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return c;
}

BreakConfiguration BreakConfiguration::from_json(std::string_view text) {
  auto value = json::parse(text);  // a key given twice is refused here
  if (!value) return {};
  auto c = read_value(*value);
  return c && c->is_valid() ? *c : BreakConfiguration{};
}

// These names must match kKeys letter for letter. read_value skips names it does not know, so a
// misspelt one would come back as its default without an error.
json::Value BreakConfiguration::to_value() const {
  json::Value v = json::Value::object();
  v["eyes_enabled"] = eyes_enabled;
  v["movement_enabled"] = movement_enabled;
  v["eye_interval_minutes"] = eye_interval_minutes;
  v["movement_interval_minutes"] = movement_interval_minutes;
  v["eye_duration_seconds"] = eye_duration_seconds;
  v["movement_duration_seconds"] = movement_duration_seconds;
  v["accounts_for_inactivity"] = accounts_for_inactivity;
  v["plays_sound"] = plays_sound;
  return v;
}

std::string BreakConfiguration::to_json() const { return json::to_compact(to_value()); }

// ---- schedule --------------------------------------------------------------------------

BreakSchedule::BreakSchedule(BreakConfiguration configuration, std::optional<std::int64_t> paused_until)
    : paused_until_(paused_until), configuration_(configuration) {
  reset_timers();
}

bool BreakSchedule::enabled(BreakKind kind) const {
  return kind == BreakKind::Eye ? configuration_.eyes_enabled : configuration_.movement_enabled;
}

double BreakSchedule::full_interval(BreakKind kind) const {
  return 60.0 *
         (kind == BreakKind::Eye ? configuration_.eye_interval_minutes : configuration_.movement_interval_minutes);
}

double BreakSchedule::duration(BreakKind kind) const {
  return kind == BreakKind::Eye ? configuration_.eye_duration_seconds : configuration_.movement_duration_seconds;
}

void BreakSchedule::reset_timers() {
  remaining_[index(BreakKind::Eye)] = full_interval(BreakKind::Eye);
  remaining_[index(BreakKind::Movement)] = full_interval(BreakKind::Movement);
}

// Each break takes a new id, which lets act tell a button on an old card from one on the running
// break. A break already running is replaced without being recorded as completed.
void BreakSchedule::start_break(BreakKind kind) {
  current_ = Break{next_id_, kind, duration(kind)};
  ++next_id_;
}

void BreakSchedule::advance(std::int64_t now_unix, bool present, bool busy, double now, double idle) {
  const double prev = last_tick_.value_or(now);
  // Stored before the early returns below, so that time spent paused or away is not charged to the
  // timers on a later tick.
  last_tick_ = now;

  if (paused_until_) {
    if (now_unix >= *paused_until_) {
      paused_until_.reset();
      reset_timers();
      current_.reset();
    }
    // The tick that ends the pause counts nothing either; the full timers start to fall on the
    // next one.
    return;
  }

  const bool idle_away = configuration_.accounts_for_inactivity && std::isfinite(idle) && idle >= kAwaySeconds;
  const bool away = idle_away || !present;
  const bool previously_away = was_away_;
  was_away_ = away;

  if (away) {
    // Idleness is noticed late, so its start is dated back: 300 idle seconds seen at 1101 give
    // 801. Later away ticks keep the first date.
    if (!away_since_) away_since_ = idle_away ? now - idle : now;
    return;
  }
  if (previously_away) {
    // A long absence stands in for a break, so the timers refill and a running break is dropped.
    // After a shorter one both carry on where they stopped.
    if (away_since_ && now - *away_since_ >= kAwaySeconds) {
      reset_timers();
      current_.reset();
    }
    away_since_.reset();
    return;
  }

  if (!configuration_.eyes_enabled && !configuration_.movement_enabled) return;
  const double elapsed = std::max(now - prev, 0.0);

  if (!current_) {
    // Timers run on while busy and stop at exactly 0, which is why the comparisons with 0 below
    // hold and a held break starts on the first tick that is not busy.
    if (configuration_.eyes_enabled) count_down(BreakKind::Eye, elapsed);
    if (configuration_.movement_enabled) count_down(BreakKind::Movement, elapsed);
    if (busy) return;  // a due break waits until the work is over
    if (configuration_.movement_enabled && remaining_[index(BreakKind::Movement)] == 0) {
      start_break(BreakKind::Movement);
    } else if (configuration_.eyes_enabled && remaining_[index(BreakKind::Eye)] == 0) {
      start_break(BreakKind::Eye);
    }
    return;
  }

  const double before = current_->remaining;
  current_->remaining = std::max(before - elapsed, 0.0);
  if (current_->kind == BreakKind::Eye) count_down(BreakKind::Movement, elapsed);
  if (before <= elapsed) complete(current_->kind);
}

void BreakSchedule::complete(BreakKind kind) {
  last_completed_ = current_;
  if (kind == BreakKind::Movement) remaining_[index(BreakKind::Movement)] = full_interval(BreakKind::Movement);
  remaining_[index(BreakKind::Eye)] = full_interval(BreakKind::Eye);  // a movement break rests the eyes too
  current_.reset();
}

void BreakSchedule::act(bool done, std::uint64_t id) {
  if (!current_ || current_->id != id) return;  // a stale button of an earlier card
  const BreakKind kind = current_->kind;
  // Ending a break by hand refills the timers as complete does but leaves last_completed_ alone,
  // since that break did not run its full length.
  if (done) {
    if (kind == BreakKind::Movement) remaining_[index(BreakKind::Movement)] = full_interval(BreakKind::Movement);
    remaining_[index(BreakKind::Eye)] = full_interval(BreakKind::Eye);
  } else {
    remaining_[index(kind)] = kSnoozeSeconds;
    if (kind == BreakKind::Movement) {
      // An eye timer at 120 rises to 300 and one at 3540 stays. If both then stand at 300 they run
      // out together, and movement is chosen.
      auto& eye = remaining_[index(BreakKind::Eye)];
      eye = std::max(eye, kSnoozeSeconds);  // no eye break before the snoozed movement break
    }
  }
  current_.reset();
}

// No value lifts a pause instead of setting one. Clearing the last tick makes the next one count
// zero elapsed time.
void BreakSchedule::pause(std::optional<std::int64_t> until) {
  paused_until_ = until;
  reset_timers();
  current_.reset();
  last_tick_.reset();
}

void BreakSchedule::count_down(BreakKind kind, double seconds) {
  auto& r = remaining_[index(kind)];
  r = std::max(r - seconds, 0.0);
}

std::optional<double> BreakSchedule::due_in(BreakKind kind) const {
  if (!enabled(kind)) return std::nullopt;
  return remaining_[index(kind)];
}

void BreakSchedule::discard_unobserved_time() {
  reset_timers();
  current_.reset();
  last_tick_.reset();
}

void BreakSchedule::configure(const BreakConfiguration& next) {
  if (!next.is_valid()) return;
  // A reference, not a copy: after the assignment below it would show the new values, so both
  // comparisons have to come first.
  const BreakConfiguration& old = configuration_;
  const bool eye_changed = old.eyes_enabled != next.eyes_enabled ||
                           old.eye_interval_minutes != next.eye_interval_minutes ||
                           old.eye_duration_seconds != next.eye_duration_seconds;
  const bool movement_changed = old.movement_enabled != next.movement_enabled ||
                                old.movement_interval_minutes != next.movement_interval_minutes ||
                                old.movement_duration_seconds != next.movement_duration_seconds;
  configuration_ = next;
  if (eye_changed) {
    remaining_[index(BreakKind::Eye)] = full_interval(BreakKind::Eye);
    if (current_ && current_->kind == BreakKind::Eye) current_.reset();
  }
  if (movement_changed) {
    remaining_[index(BreakKind::Movement)] = full_interval(BreakKind::Movement);
    if (current_ && current_->kind == BreakKind::Movement) current_.reset();
  }
}

// Adding a day to midnight, or 86,400 seconds to now, goes wrong on days of 23 or 25
// hours and where a daylight-saving change skips midnight itself (the local time
// 00:00 does not exist there). So search for the first second whose local date is the
// next day: local dates never run backwards, so a binary search over two days finds it.
std::optional<std::int64_t> tomorrow(std::int64_t now_unix) {
  auto today = local_date(now_unix);
  if (!today) return std::nullopt;
  const date::sys_days target = date::sys_days{*today} + date::days{1};
  auto reached = [&](std::int64_t t) {
    auto d = local_date(t);
    // At or past the target rather than equal to it, so a calendar date the zone skips altogether
    // still ends the search.
    return d && date::sys_days{*d} >= target;
  };
  std::int64_t lo = now_unix;  // not reached
  std::int64_t hi = now_unix + 3 * 86400;
  if (hi < now_unix || !reached(hi)) return std::nullopt;
  // lo stays before the new day and hi stays in it, so when they are one second apart hi is its
  // first second. The window of 259,200 seconds takes about 18 halvings.
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (reached(mid) ? hi : lo) = mid;
  }
  return hi;
}

}  // namespace quorbit::core::breaks
