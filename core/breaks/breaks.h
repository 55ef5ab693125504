// The break schedule: the user's break configuration with its stored JSON form, and the
// timer that decides from time at the screen when an eye or movement break is due.
//
// Pure logic: no thread, no clock, no I/O. The break-reminder service calls `advance`
// once a tick with the wall time, the monotonic time and the user's presence, and
// turns the schedule's state into cards and a status line.
//
// Stored form of BreakConfiguration (compact JSON, keys in this order):
//   eyes_enabled               bool   default false
//   movement_enabled           bool   default false
//   eye_interval_minutes       u32    default 20   valid 1..240
//   movement_interval_minutes  u32    default 60   valid 1..240
//   eye_duration_seconds       u32    default 20   valid 10..120
//   movement_duration_seconds  u32    default 180  valid 30..900
//   accounts_for_inactivity    bool   default true
//   plays_sound                bool   default true
// Reading never fails: a text that does not read, or any number out of range, gives
// the whole default configuration (never a mixture).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::core::breaks {

struct BreakConfiguration {
  bool eyes_enabled = false;
  bool movement_enabled = false;
  std::uint32_t eye_interval_minutes = 20;       // time at the screen between eye breaks
  std::uint32_t movement_interval_minutes = 60;  // time at the screen between movement breaks
  std::uint32_t eye_duration_seconds = 20;       // length of an eye break
  std::uint32_t movement_duration_seconds = 180;
  bool accounts_for_inactivity = true;  // five idle minutes count as time away
  bool plays_sound = true;              // chime when a break card comes in

  // All four numbers within their ranges.
  [[nodiscard]] bool is_valid() const;
  // Reads the stored form; never fails (see the table above).
  [[nodiscard]] static BreakConfiguration from_json(std::string_view text);
  // Reads an already parsed object (or array of the eight values); nullopt when it
  // does not read. Ranges are not checked here (see is_valid).
  [[nodiscard]] static std::optional<BreakConfiguration> read_value(const json::Value& value);
  [[nodiscard]] json::Value to_value() const;
  [[nodiscard]] std::string to_json() const;  // compact

  friend bool operator==(const BreakConfiguration&, const BreakConfiguration&) = default;
};

enum class BreakKind : std::uint8_t { Eye = 0, Movement = 1 };

struct Break {
  std::uint64_t id = 0;
  BreakKind kind = BreakKind::Eye;
  double remaining = 0;  // seconds left of the break
  friend bool operator==(const Break&, const Break&) = default;
};

// Not thread-safe: one owner (the break-reminder service, under its own lock).
class BreakSchedule {
 public:
  BreakSchedule(BreakConfiguration configuration, std::optional<std::int64_t> paused_until);

  void configure(const BreakConfiguration& configuration);
  // One tick. now_unix: wall time in seconds; now: monotonic seconds; idle: seconds
  // since the last input.
  void advance(std::int64_t now_unix, bool present, bool busy, double now, double idle);
  // The user ended (done) or snoozed the break with this id; stale ids do nothing.
  void act(bool done, std::uint64_t id);
  void pause(std::optional<std::int64_t> until);
  void complete(BreakKind kind);
  void count_down(BreakKind kind, double seconds);
  [[nodiscard]] std::optional<double> due_in(BreakKind kind) const;
  void discard_unobserved_time();
  // Starts a break of this kind now (the settings page's "Try Now").
  void start_break(BreakKind kind);

  [[nodiscard]] const std::optional<std::int64_t>& paused_until() const { return paused_until_; }
  [[nodiscard]] const std::optional<Break>& current() const { return current_; }
  [[nodiscard]] const std::optional<Break>& last_completed() const { return last_completed_; }
  [[nodiscard]] bool was_away() const { return was_away_; }
  [[nodiscard]] const BreakConfiguration& configuration() const { return configuration_; }
  [[nodiscard]] double remaining(BreakKind kind) const { return remaining_[index(kind)]; }
  [[nodiscard]] std::uint64_t next_id() const { return next_id_; }

 private:
  static std::size_t index(BreakKind kind) { return static_cast<std::size_t>(kind); }
  double full_interval(BreakKind kind) const;
  double duration(BreakKind kind) const;
  bool enabled(BreakKind kind) const;
  void reset_timers();

  std::optional<std::int64_t> paused_until_;  // Unix seconds; breaks paused until then
  std::optional<double> last_tick_;           // monotonic seconds of the previous advance
  std::optional<double> away_since_;          // monotonic seconds when the absence began
  bool was_away_ = false;
  std::optional<Break> current_;         // the break in progress
  std::optional<Break> last_completed_;  // the last break that ran its full length
  std::array<double, 2> remaining_{};    // screen seconds left per kind, indexed by BreakKind
  std::uint64_t next_id_ = 1;
  BreakConfiguration configuration_;
};

// The first instant of the next local calendar day after now_unix, in Unix seconds,
// in the process's time zone (TZ). Where a daylight-saving change skips midnight the
// day starts at the first local time that exists (for example 01:00); where midnight
// occurs twice the first occurrence counts. nullopt only when the date is out of range.
[[nodiscard]] std::optional<std::int64_t> tomorrow(std::int64_t now_unix);

}  // namespace quorbit::core::breaks
