// Transcript normalisation and the cautious rule-based polish of short plain
// dictations. polish_locally gives a capital first letter, a final period and the
// user's vocabulary spelling, or declines whenever the passage holds anything a rule
// cannot settle safely (self-corrections, fillers, spoken punctuation or formatting,
// enumerations, questions without "?", unfinished endings, long unpunctuated runs);
// the language-model polish takes over then.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/category.h"
#include "core/dictation/replacements.h"

namespace quorbit::core::dictation {

// White space runs become one space; no white space at either end.
[[nodiscard]] std::string normalize_phrase(std::string_view text);
// Bracketed non-speech tags such as "[BLANK_AUDIO]" and "(music)" removed, then
// normalize_phrase.
[[nodiscard]] std::string normalize_transcript(std::string_view text);
// Spoken correction cues after a sentence end ("Thirty. No, sorry, thirteen") and
// "thirty actually no thirteen" rewritten to the "no sorry" form.
[[nodiscard]] std::string normalize_correction_boundaries(std::string_view text);

// replaced: the text after the replacement rules with the byte ranges their output
// occupies. nullopt means: decline, let a model polish it.
[[nodiscard]] std::optional<std::string> polish_locally(const ReplacedText& replaced, AppCategory category,
                                                        const std::vector<std::string>& terms);

}  // namespace quorbit::core::dictation
