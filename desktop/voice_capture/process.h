// A released command take run to its end: its speech transcribed, the transcript
// resolved to one command (resolution.h), the interpretation logged as an activity
// request, and the command carried out: a screenshot of a region, the window under the
// pointer or the display; copying text, an image or a colour; reading a colour; a page
// bookmark; opening the library, the editor or the settings; a library search; or the
// video recorder's setup (for the display, the window under the pointer or the drawn
// area). A take made during a video recording instead pauses, resumes or stops that
// recording, as its words say. Each step's time is a detail of the take's activity request
// "Capture voice result", which this module begins and ends.
//
// Threading: blocks (the release jobs, the model, the dialog, the library); runs on the
// blocking pool, one per released take.
#pragma once

#include <expected>
#include <string>

#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {

// true when an action ran; false when the take ended without one (replaced, silent,
// cancelled, declined); or the sentence to report.
std::expected<bool, std::string> process(const window_shell::AppHandle& app, const Take& take, ReleasedCapture released,
                                         const Interrupt& interrupt);

}  // namespace quorbit::desktop::voice_capture
