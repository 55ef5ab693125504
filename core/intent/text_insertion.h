// Requests that put text on the capture ("type hello here", "add a label that says Sign
// in", "caption this Checkout", "let's say Done as a caption") and the words to place.
// Where the text goes is not decided here. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/regex.h"

namespace quorbit::core::intent {

struct TextInsertionIntent {
  std::optional<std::string> content;  // absent: text was asked for but none (or only a placeholder) was said

  static std::optional<TextInsertionIntent> parse(std::string_view request);
  // From the request with its injected markers removed.
  static std::optional<TextInsertionIntent> parse_cleaned(std::string_view cleaned);
  friend bool operator==(const TextInsertionIntent&, const TextInsertionIntent&) = default;
};

namespace text_insertion {
std::optional<TextInsertionIntent> parse_single_clause(std::string_view clause);
std::optional<std::string> explicit_content_clause(std::string_view rest);
// label_or_caption: the clause's verb was "label" or "caption" (a leading "this" goes then).
std::optional<std::string> cleaned_content(std::string_view content, bool label_or_caption);
// The texts of the participating groups 1, 2, … of the leftmost match; nullopt without a match.
std::optional<std::vector<std::string>> captures(const regex::Regex& pattern, std::string_view text);
}  // namespace text_insertion

}  // namespace quorbit::core::intent
