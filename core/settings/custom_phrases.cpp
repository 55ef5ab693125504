// The custom voice-phrase check of the settings; see custom_phrases.h.
#include "core/settings/custom_phrases.h"

#include "core/voice_commands/custom_phrases.h"

namespace quorbit::core::settings {

// Copies each phrase and action into the voice-command module's own record type, runs that
// module's check and turns the result round: success becomes nullopt, failure becomes its
// sentence.
std::optional<std::string> validate_custom_phrases(const std::vector<VoiceCommandPhrase>& phrases) {
  std::vector<voice_commands::VoiceCommandPhrase> list;
  list.reserve(phrases.size());
  for (const auto& p : phrases) list.push_back({p.phrase, p.action});
  auto checked = voice_commands::validate_custom_phrases(list);
  if (!checked) return checked.error();
  return std::nullopt;
}

}  // namespace quorbit::core::settings
