// Instructions and prompts for the language-model polish of a dictation and for
// Command Mode rewrites of a selection, and the vocabulary hint given to speech
// recognition. Pure text building; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dictation/category.h"

namespace quorbit::core::dictation {

// The fixed polish instructions, the category's sentence (none for Other) and, with
// terms, the sentence asking for their exact spelling.
[[nodiscard]] std::string polish_instructions(AppCategory category, const std::vector<std::string>& terms);
// "Dictated passage:\n" and the text with spoken correction cues in the "no sorry" form.
[[nodiscard]] std::string polish_prompt(std::string_view text);
[[nodiscard]] std::string_view command_instructions();
[[nodiscard]] std::string command_prompt(std::string_view instruction, std::string_view selected);
// "Names and terms that may come up: " and as many terms as fit in 599 characters, then
// "."; empty for no terms.
[[nodiscard]] std::string vocabulary_hint(const std::vector<std::string>& terms);

}  // namespace quorbit::core::dictation
