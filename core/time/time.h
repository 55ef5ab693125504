// Time: an injectable clock for everything that waits or stamps, and RFC 3339 text.
//
// Stored times are UTC with milliseconds, "2024-05-01T08:00:00.000Z". Reading accepts
// any RFC 3339 time (a 'T', 't' or space between date and time, any number of fraction
// digits, 'Z' or a ±HH:MM offset) and keeps microseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace quorbit::core {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;     // wall time, for stamps
  virtual SteadyTime steady() const = 0;  // monotonic time, for intervals and deadlines
  // Waits until the steady deadline or a stop request; false when stopped early.
  virtual bool sleep_until(SteadyTime deadline, std::stop_token stop = {}) = 0;
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop = {}) {
    return sleep_until(steady() + d, std::move(stop));
  }
};

// The real clock. Thread-safe.
class SystemClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady() const override { return std::chrono::steady_clock::now(); }
  bool sleep_until(SteadyTime deadline, std::stop_token stop = {}) override;
};

// The process's real clock, shared.
Clock& system_clock();
// The same clock for a holder that keeps the clock it is given by shared pointer (it
// owns nothing: the clock lives as long as the process).
std::shared_ptr<Clock> shared_system_clock();

// A clock that only moves when a test moves it. sleep_until returns once advance() has
// moved the clock past the deadline. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(SystemTime start = SystemTime{std::chrono::milliseconds(1714550400000)});
  SystemTime now() const override;
  SteadyTime steady() const override;
  bool sleep_until(SteadyTime deadline, std::stop_token stop = {}) override;
  void advance(std::chrono::nanoseconds d);
  void set(SystemTime t);  // moves wall time only (a clock change); steady time stays

 private:
  mutable std::mutex mutex_;  // guards the two times
  std::condition_variable_any moved_;
  SystemTime wall_;
  SteadyTime steady_;
};

// "2024-05-01T08:00:00.000Z": UTC, milliseconds (truncated).
std::string format_rfc3339(SystemTime t);
// Parses RFC 3339; nullopt when the text is not a valid time.
std::optional<SystemTime> parse_rfc3339(std::string_view text);

}  // namespace quorbit::core
