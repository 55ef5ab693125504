// Words that stand for numbers, shared by the polishing and output steps: a number word
// or a word with a digit is never treated as filler or reworded.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace quorbit::core::dictation {

inline constexpr std::array<std::string_view, 30> kNumberWords{
    "zero",   "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
    "ten",    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
    "twenty", "thirty", "forty",  "fifty",    "sixty",    "seventy", "eighty",  "ninety",    "hundred",  "thousand"};

inline bool has_ascii_digit(std::string_view word) {
  return std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace quorbit::core::dictation
