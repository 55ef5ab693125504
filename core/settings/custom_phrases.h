// Checking the user's custom voice-command phrases before the settings keep them: the
// voice-command module's own check (against the built-in phrases and the wording rules)
// applied to the settings' phrase records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings/keys.h"

namespace quorbit::core::settings {

// nullopt when the list is acceptable, else the sentence for the user.
[[nodiscard]] std::optional<std::string> validate_custom_phrases(const std::vector<VoiceCommandPhrase>& phrases);

}  // namespace quorbit::core::settings
