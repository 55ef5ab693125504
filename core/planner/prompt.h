// What a planning model reads for one request: the candidates it may target (chosen and
// ordered by visible_candidates, one line each), their spatial relationships, the
// selected annotation, the binding policy lines and the request itself; the pointer
// markers woven into the transcript; and the shrinking token budget of one request.
// Pure functions, except PromptBudget which several threads may note and read.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annotation/trail.h"
#include "core/grounding/candidate.h"
#include "core/planner/policy.h"

namespace quorbit::core::planner {

std::string prompt(std::string_view request, const std::vector<GroundingCandidate>& visible,
                   const std::optional<std::string>& selected, const IntentPolicy* policy);
std::vector<GroundingCandidate> visible_candidates(std::string_view request, const grounding::GroundingScene& scene,
                                                   const std::optional<std::string>& selected, std::size_t limit);
std::string compact_description(const GroundingCandidate& candidate);
// Line feeds become blanks, double quotes apostrophes; trimmed and cut to 100 characters.
std::string clean(std::string_view text);
// C's %g with six significant digits (4 → "4", 2.5 → "2.5").
std::string format_g(double value);

// The prompt-token budget of one planning request; only ever decreases. Thread-safe.
class PromptBudget {
 public:
  explicit PromptBudget(std::size_t initial = 3000) : value_(initial) {}
  std::size_t value() const { return value_.load(); }
  // After a prompt of `tokens` overflowed: min(current, max(tokens − 1, 200)).
  void note_overflow(std::size_t tokens);

 private:
  std::atomic<std::size_t> value_;
};

// One recognised word and when it ended.
struct TimedWord {
  std::string text;
  double end = 0;  // seconds
};

// The transcript with "[P1]"/"[R1]" markers before the words spoken after each pause or
// lasso; without timed words, "{text}  (pointed at: P1, R1)".
std::string weave(std::string_view text, const std::vector<TimedWord>& words, const trail::TrailAnalysis& trail);

}  // namespace quorbit::core::planner
