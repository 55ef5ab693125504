// The custom voice command phrases. See voice_phrases.h.
#include "desktop/records/voice_phrases.h"

namespace quorbit::desktop::records {

std::vector<core::voice_commands::VoiceCommandPhrase> command_phrases(
    const std::vector<core::settings::VoiceCommandPhrase>& phrases) {
  std::vector<core::voice_commands::VoiceCommandPhrase> out;
  out.reserve(phrases.size());
  for (const auto& p : phrases) out.push_back({p.phrase, p.action});
  return out;
}

}  // namespace quorbit::desktop::records
