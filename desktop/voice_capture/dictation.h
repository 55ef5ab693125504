// Dictation and Command Mode on the voice take: the dictate or command-mode chord makes a
// take a dictation take (a dictation session begins, its area selection ends, its frame
// shows the mode), a running take switches between the two modes, a refusal ends the
// take with a notice, and the release hands the take's speech to the dictation run
// (dictation::run_take), which transcribes, cleans up and types the text into the
// focused application; its outcome is the take's notice, and its timing the take's
// activity entry.
//
// Threading: begin_dictation and upgrade_to_dictation on the main thread (the routing);
// refuse_dictation anywhere; the run on the blocking pool.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {

inline constexpr std::string_view video_dictation_sentence = "Finish the video recording before dictating.";
inline constexpr std::string_view silent_dictation_sentence = "Didn’t hear anything.";

void begin_dictation(const window_shell::AppHandle& app, bool command);
void upgrade_to_dictation(const window_shell::AppHandle& app, bool command);
// Ends the held dictation take whose session has this number with the sentence as a
// 2.8 s notice; a refusal for a take that has ended is dropped.
void refuse_dictation(const window_shell::AppHandle& app, std::uint64_t session, const std::string& sentence);
// The release of a dictation take (from finish_hold), given the take taken out.
void release_dictation(const window_shell::AppHandle& app, Take take);

}  // namespace quorbit::desktop::voice_capture
