// The user's custom voice command phrases from the settings, as the command recognisers
// take them. Pure; any thread.
#pragma once

#include <vector>

#include "core/settings/keys.h"
#include "core/voice_commands/types.h"

namespace quorbit::desktop::records {

std::vector<core::voice_commands::VoiceCommandPhrase> command_phrases(
    const std::vector<core::settings::VoiceCommandPhrase>& phrases);

}  // namespace quorbit::desktop::records
