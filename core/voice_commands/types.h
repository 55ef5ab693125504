// The records shared by the voice-command recognisers: a recognised command, a refusal
// with its kind, and a user's own phrase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quorbit::core::voice_commands {

// Why a transcript was not turned into a command. Kinds 0 to 2 are final; only
// not_recognized may be handed to the model fallback. The values are stable.
enum class RejectionKind : std::uint8_t {
  cancelled = 0,       // "Capture cancelled."
  not_direct = 1,      // cancelled, conditional, quoted or several commands
  ambiguous = 2,       // the object or the command is unclear
  not_recognized = 3,  // no supported wording (also custom-phrase validation failures)
};

inline constexpr std::string_view cancelled_message = "Capture cancelled.";
inline constexpr std::string_view not_direct_message =
    "No action taken. Say one direct command; canceled, conditional, quoted, or multiple commands are not executed.";
inline constexpr std::string_view ambiguous_message =
    "No action taken. Specify an image, text, or color, and say one command without corrections.";
inline constexpr std::string_view not_recognized_message = "Command not recognized.";

struct CommandRejection {
  std::string message;  // the user's sentence
  RejectionKind kind;
  friend bool operator==(const CommandRejection&, const CommandRejection&) = default;
};

struct ParsedCommand {
  std::string action;             // action identifier, e.g. "region", "search_library"
  std::string phrase;             // the phrase matched, or the transcript slice when refinements extended it
  std::string context;            // transcript after the command (the query for "search_library")
  std::size_t context_start = 0;  // byte offset of context in the transcript
  bool implicit_target = false;   // the command named no capture target of its own
  bool full_screen = false;       // the command explicitly named the whole screen
  friend bool operator==(const ParsedCommand&, const ParsedCommand&) = default;
};

using ClassifierResult = std::variant<ParsedCommand, CommandRejection>;

// A user's own wording for a capture action, as stored in the settings.
struct VoiceCommandPhrase {
  std::string phrase;  // as typed
  std::string action;  // action identifier
  friend bool operator==(const VoiceCommandPhrase&, const VoiceCommandPhrase&) = default;
};

}  // namespace quorbit::core::voice_commands
