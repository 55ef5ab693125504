// The check every recognised text passes before it is stored or shown: at most 4 MB,
// and something besides white space. Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorbit::desktop::records {

inline constexpr std::size_t max_text_bytes = 4'194'304;
inline constexpr std::string_view text_too_large = "The captured text is too large (maximum 4 MB).";
inline constexpr std::string_view no_text_found =
    "No text was found in that area. Select a region containing readable text and try again.";

// Nothing when the text may be kept as it is (untrimmed), else the sentence.
std::expected<void, std::string> validate_recognized_text(std::string_view text);

}  // namespace quorbit::desktop::records
