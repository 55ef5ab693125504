// Clean-up and bounds of a language model's answer to a polish or Command Mode
// request. The acceptance order is: clean_model_output on the raw answer,
// ProtectedText::restore on the cleaned one, then polish_output_is_bounded or
// rewrite_output_is_bounded on the restored one; an answer out of bounds is not used.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::dictation {

// Strips a code fence (and an echoed language tag) and one pair of enclosing double
// quotes, unless the instruction asks for code or quotes or the sent text itself
// begins that way. sent: the dictated text or the selection; instruction: Command
// Mode's spoken instruction.
[[nodiscard]] std::string clean_model_output(std::string_view answer, std::string_view sent,
                                             std::optional<std::string_view> instruction);

// False when the polished answer is empty, lost or invented a privacy placeholder, is
// far longer than the dictation, or kept too few of its content words (corrections
// and fillers allowed for).
[[nodiscard]] bool polish_output_is_bounded(std::string_view dictated, std::string_view answer);
// False when the rewrite is empty or longer than min(8 × selection + 2000, 64000)
// characters.
[[nodiscard]] bool rewrite_output_is_bounded(std::string_view selection, std::string_view answer);

// Lower-cased runs of alphanumerics; an apostrophe between two of them joins the word.
[[nodiscard]] std::vector<std::string> words_of(std::string_view text);

}  // namespace quorbit::core::dictation
