// The clock of a dictation take. See timing.h.
#include "desktop/dictation/timing.h"

#include <cmath>
#include <cstdio>

#include "core/activity/state.h"
#include "core/ids/ids.h"

namespace quorbit::desktop::dictation {

// The initialisers run in the order the members are declared: start_ calls clock_, and last_
// copies start_, so clock_ must stay declared first.
Timing::Timing(Clock clock) : clock_(std::move(clock)), start_(clock_()), last_(start_) {}

void Timing::mark(std::string name) {
  // One reading both ends this mark and starts the next, so the marks leave no gaps and their
  // exact durations add up to last_ - start_.
  auto now = clock_();
  marks_.push_back({std::move(name), now - last_});
  last_ = now;
}

void Timing::note(std::string name, std::string text) { notes_.emplace_back(std::move(name), std::move(text)); }

std::string milliseconds_text(std::chrono::nanoseconds d) {
  // Rounds to the nearest millisecond, halves away from zero: 2.5 ms gives "3 ms". Each value is
  // rounded alone, so two marks of 1.4 ms print as 1 and 1 beside a total of 3.
  return std::to_string(std::llround(std::chrono::duration<double, std::milli>(d).count())) + " ms";
}

std::string Timing::line() const {
  std::string out = "Dictation timing: ";
  for (const auto& mark : marks_) out += mark.name + " " + milliseconds_text(mark.took) + " · ";
  // The total runs to the last mark, not to this call; with no marks it is "0 ms".
  out += "total " + milliseconds_text(last_ - start_);
  return out;
}

void Timing::report(const window_shell::AppHandle& app, const std::string& owner, const TakeOutcome& outcome) const {
  std::fprintf(stderr, "%s\n", line().c_str());
  auto activity = app.try_state<core::activity::ActivityState>();
  if (!activity) return;
  auto entry =
      activity->begin_request(core::activity::Kind::local, "Dictation timing", owner, core::new_uuid(), std::nullopt);
  for (const auto& mark : marks_) activity->detail(entry, mark.name, milliseconds_text(mark.took));
  // Notes appear only here; line() leaves them out.
  for (const auto& [name, text] : notes_) activity->detail(entry, name, text);
  activity->detail(entry, "From release", milliseconds_text(last_ - start_));
  switch (outcome.kind) {
    case TakeOutcome::Kind::done:
    // The outcome's text is not recorded for this kind, only for a failure.
    case TakeOutcome::Kind::done_with_note:
      activity->succeed(entry);
      break;
    case TakeOutcome::Kind::failed:
      activity->fail(entry, outcome.text);
      break;
    case TakeOutcome::Kind::cancelled:
      activity->cancel(entry);
      break;
  }
}

}  // namespace quorbit::desktop::dictation
