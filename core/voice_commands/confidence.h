// The grade of a resolved voice command: a rule-match score from 0 to 100, a level, a
// sentence that explains it and, for unrecognised wording, up to three near phrases.
//
// The score measures how exactly the wording matched a supported phrase; it is no
// probability, and suggestions never run by themselves. Pure per call; the prepared
// candidates are built once on first use and shared read-only, so assess_command may run
// on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/voice_commands/types.h"

namespace quorbit::core::voice_commands {

inline constexpr std::size_t max_transcript_bytes = 32000;

enum class ConfidenceLevel : std::uint8_t { high = 0, suggestion = 1, ambiguous = 2, none = 3 };

struct CommandSuggestion {
  std::string phrase;      // a built-in or (normalised) custom phrase
  std::string action;      // its action identifier
  std::uint8_t score = 0;  // 70..99
  friend bool operator==(const CommandSuggestion&, const CommandSuggestion&) = default;
};

struct CommandConfidence {
  std::uint8_t score = 0;  // 0..100
  ConfidenceLevel level = ConfidenceLevel::none;
  std::string reason;                          // one of the fixed sentences
  std::vector<CommandSuggestion> suggestions;  // at most three, best first
  friend bool operator==(const CommandConfidence&, const CommandConfidence&) = default;
};

inline constexpr std::string_view reason_exact =
    "Exact supported command with a complete command or explicit context boundary. Target selection and execution "
    "are not verified by this score. This is a rule-match score, not a probability or speech-recognition "
    "confidence.";
inline constexpr std::string_view reason_prefix =
    "Exact command prefix; the remaining unmarked words are treated as context. Target selection and execution are "
    "not verified by this score. This is a rule-match score, not a probability or speech-recognition confidence.";

struct Assessment {
  ClassifierResult classification;
  CommandConfidence confidence;
};

// Classifies the transcript and grades the answer. Refuses transcripts over 32,000 bytes
// and invalid custom phrases before classifying.
[[nodiscard]] Assessment assess_command(std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom);

// The text from its first letter or digit up to the first ".", "!", "?", ";" or line feed.
[[nodiscard]] std::string_view first_clause(std::string_view text);
// Lower-cased words: maximal runs of letters, digits and apostrophes (’ read as ').
[[nodiscard]] std::vector<std::string> words(std::string_view text);
// Both at least 4 bytes, pure ASCII, and at most one edit apart.
[[nodiscard]] bool close_word(std::string_view a, std::string_view b);

// The wire form: {"score", "level", "reason", "suggestions": [{"phrase", "action", "score"}]}.
[[nodiscard]] json::Value to_json(const CommandConfidence& confidence);
[[nodiscard]] std::string_view level_name(ConfidenceLevel level);

}  // namespace quorbit::core::voice_commands
