// The clock of one dictation take, from the release of the shortcut to its outcome:
// named marks (each the time since the previous mark, the first since the start) and
// named notes, reported as one line on standard error and as a "Dictation timing"
// activity entry.
//
//   stderr:   "Dictation timing: Audio ready 120 ms · Field ready 3 ms · total 123 ms"
//   activity: kind local, title "Dictation timing"; one detail per mark (name, "120 ms"),
//             one per note (name, text), then "From release" with the total; ended as
//             succeeded (done, done with a note), failed (with its sentence) or
//             cancelled.
//
// Threading: one take's thread marks and notes; report runs once at the end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dictation/voice_take.h"

namespace quorbit::desktop::dictation {

class Timing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit Timing(Clock clock = std::chrono::steady_clock::now);

  void mark(std::string name);
  void note(std::string name, std::string text);

  // The stderr line (without its line feed).
  [[nodiscard]] std::string line() const;
  // Writes the line and, when the activity state is managed, the activity entry.
  void report(const window_shell::AppHandle& app, const std::string& owner, const TakeOutcome& outcome) const;

  struct Mark {
    std::string name;
    std::chrono::nanoseconds took;
  };
  [[nodiscard]] const std::vector<Mark>& marks() const { return marks_; }
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& notes() const { return notes_; }

 private:
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::vector<Mark> marks_;
  std::vector<std::pair<std::string, std::string>> notes_;
};

// "{n} ms" with no decimals.
std::string milliseconds_text(std::chrono::nanoseconds d);

}  // namespace quorbit::desktop::dictation
