// Checking the user's custom voice-command phrases before the settings keep them.
//
// The full check (against the built-in command phrases and the command wording rules)
// belongs to the voice-command module, which installs it with
// set_custom_phrase_validator at start-up, before any thread reads settings. Until
// then the settings use the checks that need no phrase table: the number of phrases,
// the actions, and the wording rules of a single phrase.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/keys.h"

namespace quorbit::core::voice_command {

using CustomPhraseValidator =
    std::function<std::optional<std::string>(const std::vector<settings::VoiceCommandPhrase>&)>;

// nullopt when the list is acceptable, else the sentence for the user.
[[nodiscard]] std::optional<std::string> validate_custom_phrases(
    const std::vector<settings::VoiceCommandPhrase>& phrases);
// Replaces the check; an empty function restores the built-in one. Not thread-safe:
// call before other threads use the settings.
void set_custom_phrase_validator(CustomPhraseValidator validator);

}  // namespace quorbit::core::voice_command
