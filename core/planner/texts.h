// Fixed texts read by the planning models: the planner's instructions and the local
// model's output-format block with its sixteen worked examples. Both are constants.
#pragma once

#include <string_view>

namespace quorbit::core::planner {

// The system instructions of the planner (36 lines, no final line feed).
std::string_view model_instructions();
// The block appended to the instructions for the local model; begins with two line
// feeds and "OUTPUT FORMAT", ends with the JSON line of the last example.
std::string_view local_output_instructions();

}  // namespace quorbit::core::planner
