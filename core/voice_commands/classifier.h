// The rule-based voice command classifier: one spoken transcript and the user's custom
// phrases become exactly one capture command or a refusal with its reason.
//
// Pure: the only shared data are the read-only phrase tables (phrases.h); the same input
// always gives the same answer. Safe to call from any thread, also several at once.
// It never executes anything; callers decide what to run.
#pragma once

#include <string_view>
#include <vector>

#include "core/voice_commands/types.h"

namespace quorbit::core::voice_commands {

// The command, or a refusal: cancelled, not direct (questions, negations, quotations,
// conditions, several commands), ambiguous, or not recognised. Only not_recognized may
// go on to the model fallback. Invalid custom phrases give not_recognized with the
// validation sentence as message.
[[nodiscard]] ClassifierResult classify_with_custom(std::string_view transcript,
                                                    const std::vector<VoiceCommandPhrase>& custom);

// The same for custom phrases already validated: normalized is validate_custom_phrases'
// answer for custom.
[[nodiscard]] ClassifierResult classify_validated(std::string_view transcript,
                                                  const std::vector<VoiceCommandPhrase>& custom,
                                                  const std::vector<std::string>& normalized);

}  // namespace quorbit::core::voice_commands
