// Dictation and Command Mode on the voice take: the dictate or command-mode chord makes a
// take a dictation take (its area selection ends, its frame shows the mode), a running
// take switches between the two modes, a refusal ends the take with a notice, and the
// release hands the take's speech to the dictation run, which transcribes, cleans up
// and types the text into the focused application.
//
// The dictation run itself belongs to the speech side's dictation: it is installed as
// the state's DictationRunner at start-up. Without one a take with speech shows
// unavailable_sentence.
//
// Threading: begin_dictation and upgrade_to_dictation on the main thread (the routing);
// refuse_dictation anywhere; the run on the blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {

inline constexpr std::string_view video_dictation_sentence = "Finish the video recording before dictating.";
inline constexpr std::string_view silent_dictation_sentence = "Didn’t hear anything.";
inline constexpr std::string_view unavailable_sentence = "Dictation is not available in this build.";

// How a dictation run ended.
struct DictationOutcome {
  enum class Kind { done, failed, cancelled };
  Kind kind = Kind::done;
  std::optional<std::string> notice;  // done: a notice to show; failed: the sentence
};

// One dictation run: the take's trimmed speech (or the sentence that no speech could be
// read), its mode, the take id, the microphone's diagnostics and the interrupt.
struct DictationTake {
  std::function<std::expected<std::string, std::string>()> audio;  // waits for the trimmed WAV
  DictationMode mode = DictationMode::dictate;
  std::string take_id;
  std::optional<std::string> microphone_diagnostics;
  Interrupt interrupt;
};
using DictationRunner = std::function<DictationOutcome(const AppHandle& app, DictationTake take)>;

// The managed seam through which the dictation run is reached.
struct DictationRunnerState {
  DictationRunner run;
};

void begin_dictation(const AppHandle& app, bool command);
void upgrade_to_dictation(const AppHandle& app, bool command);
// Ends the held dictation take of `take_id` with the sentence as a 2.8 s notice; a
// refusal for a take that has ended is dropped.
void refuse_dictation(const AppHandle& app, const std::string& take_id, const std::string& sentence);
// The release of a dictation take (from finish_hold), given the take taken out.
void release_dictation(const AppHandle& app, Take take);

}  // namespace quorbit::desktop::voice_capture
