// Users' own wordings for capture commands: validation of the stored list and the
// normalised form the classifier matches. Pure functions; thread-safe.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/voice_commands/types.h"

namespace quorbit::core::voice_commands {

inline constexpr std::size_t max_custom_phrases = 64;

// Lower-case ASCII words separated by single spaces, apostrophes as "'", spoken openers
// dropped; or the sentence that says why the phrase cannot be used.
[[nodiscard]] std::expected<std::string, std::string> normalized_custom_phrase(std::string_view phrase);

// The normalised phrases of a valid list, in stored order; or the sentence for the first
// entry that fails (too many entries, unsupported action, bad wording, duplicate or
// overlap with a built-in or earlier phrase for another action).
[[nodiscard]] std::expected<std::vector<std::string>, std::string> validate_custom_phrases(
    const std::vector<VoiceCommandPhrase>& phrases);

// Whether the action may be given to a custom phrase.
[[nodiscard]] bool supported_custom_action(std::string_view action);

// A phrase as the settings page sends it: {"phrase", "action"}, both text.
[[nodiscard]] json::Result<void> decode(const json::Value& v, VoiceCommandPhrase& out);

}  // namespace quorbit::core::voice_commands
