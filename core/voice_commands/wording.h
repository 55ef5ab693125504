// The word-level rules of voice commands: how a phrase is matched against spoken text,
// which spoken openers are skipped, and which wordings make a transcript something other
// than one direct command (a cancellation, question, correction, condition, quotation or
// several commands).
//
// Pure functions over UTF-8 text by byte offset; thread-safe. Functions that look for
// actions read the built-in phrase table (phrases.h), which is built on first use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice_commands/types.h"

namespace quorbit::core::voice_commands {

// "No rejection" from the rejection functions below; 0..3 are RejectionKind values.
inline constexpr int no_rejection = 4;

// The end offset (relative to text) when text begins with phrase: words of the phrase
// separated in the text by any run of white space or "-", ASCII letters compared without
// case, "'" equal to "’", and every word ending at a word boundary.
[[nodiscard]] std::optional<std::size_t> match_phrase(std::string_view text, std::string_view phrase);

// The offset where the command begins, past boundary characters and spoken openers
// ("please", "could you", "um", …), which may be chained.
[[nodiscard]] std::size_t command_start(std::string_view text);

// Whether the text (after its openers) begins with a built-in phrase or with a verb the
// program does not carry out by voice ("email", "delete", …).
[[nodiscard]] bool starts_action(std::string_view text);

// Whether the whole text is a cancellation ("no, cancel", "never mind, please").
[[nodiscard]] bool explicit_cancellation(std::string_view text);

// Whether the clause cancels, corrects or stops what was said before it.
[[nodiscard]] bool is_control_clause(std::string_view clause);

// 1 when the command text opens with a question, negation, quotation or explanation; else 4.
[[nodiscard]] int leading_rejection(std::string_view command_text);

// Whether the text begins by naming quoted or referenced words ("the label", "it says").
[[nodiscard]] bool attributed_context(std::string_view text);

// The rejection kind (0, 1, 2) that words after a recognised command call for, or 4.
[[nodiscard]] int tail_rejection(std::string_view tail);

// A not_direct rejection when a clause of the tail is one of the normalised custom phrases.
[[nodiscard]] std::optional<CommandRejection> reject_custom_tail(std::string_view tail,
                                                                 const std::vector<std::string>& normalized);

// The rejection of that kind with its message ("Command not recognized." for any other kind).
[[nodiscard]] CommandRejection reject(int kind);

// Helpers shared with the other recognisers.
// Whether text begins with any of the phrases (tried in order).
[[nodiscard]] bool begins_with_any(std::string_view text, std::initializer_list<std::string_view> phrases);
// The greatest end among the phrases matching at the start of text; later phrases win ties.
template <class Range>
[[nodiscard]] std::optional<std::size_t> longest_match(std::string_view text, const Range& phrases) {
  std::optional<std::size_t> best;
  for (std::string_view p : phrases) {
    auto end = match_phrase(text, p);
    if (end && (!best || *end >= *best)) best = end;
  }
  return best;
}

}  // namespace quorbit::core::voice_commands
