// How a released command take's transcript becomes at most one command: the rules
// first, the thinking model only when the rules refuse the sentence as not recognised
// and it is about capturing; which pixels of the frozen capture the command targets; and
// the confirmation every model suggestion needs before it runs.
//
// Threading: resolve_voice_command and confirm_model_command block (the model and the
// dialog); call them off the main thread. The rest is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/settings/keys.h"
#include "core/voice_commands/confidence.h"
#include "core/voice_commands/model_fallback.h"
#include "desktop/platform/types.h"
#include "desktop/records/voice_phrases.h"
#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {

namespace vc = core::voice_commands;

inline constexpr std::string_view no_speech_reason = "No speech: capture the completed selection.";

// An explicit cancellation, or a silent take without a completed selection.
struct NoCommand {};
struct Resolution {
  std::variant<core::voice_commands::ResolvedVoiceCommand, NoCommand, std::string>
      outcome;  // a command, none, or the failure sentence
  vc::CommandConfidence confidence;
};

// The user's custom phrases from the settings, as the recognisers take them
// (records/voice_phrases.h).

// The rules alone.
Resolution resolve_released_command(std::string_view transcript, bool selection_complete,
                                    const std::vector<vc::VoiceCommandPhrase>& phrases);
// The rejection's sentence, with the similar phrases to try when there are any.
std::string command_error(const vc::CommandRejection& rejection, const std::vector<vc::CommandSuggestion>& suggestions);

// The rules, then the model when it may be asked: `on_stage` hears "Starting the model…"
// and "Thinking…"; a raised interrupt stops the wait.
using StageCallback = std::function<void(std::string_view)>;
Resolution resolve_voice_command(const window_shell::AppHandle& app, std::string_view transcript,
                                 bool selection_complete, const std::vector<vc::VoiceCommandPhrase>& phrases,
                                 const StageCallback& on_stage, const Interrupt& interrupt);

// The "Confirm voice command" dialog: true when the user chose the action.
std::expected<bool, std::string> confirm_model_command(const window_shell::AppHandle& app, std::string_view transcript,
                                                       std::string_view action, std::string_view target);

// The crop, in capture pixels, that a capture command targets.
struct CaptureTarget {
  core::voice_commands::ResolvedVoiceCommand command;  // "region" may have become "screen"
  core::geometry::Rect crop;                           // whole pixels inside the capture
};
std::expected<CaptureTarget, std::string> resolve_capture_target(core::voice_commands::ResolvedVoiceCommand command,
                                                                 std::optional<core::geometry::Rect> selection,
                                                                 bool selection_attempted,
                                                                 std::optional<records::Point> pointer,
                                                                 std::uint32_t width, std::uint32_t height);
// A crop inside a capture of width × height pixels, widened to whole pixels.
std::expected<core::geometry::Rect, std::string> validate_crop(const core::geometry::Rect& crop, std::uint32_t width,
                                                               std::uint32_t height);
// What the confirmation dialog says the action will act on.
std::string target_description(const core::voice_commands::ResolvedVoiceCommand& command, bool has_selection);

// The settings page's command tester: how a take would understand the sentence.
core::json::Value test_voice_command(const window_shell::AppHandle& app, const std::string& transcript,
                                     const std::vector<vc::VoiceCommandPhrase>& phrases);
core::json::Value test_voice_command_rules(const std::string& transcript,
                                           const std::vector<vc::VoiceCommandPhrase>& phrases);

}  // namespace quorbit::desktop::voice_capture
