// The captures behind the dispatcher (desktop/dispatch/actions.h), which every capture
// shortcut, tray item and capture command goes through. Once the dispatcher has taken the
// activity lease, the capture feature's state (ports::Captures) passes these guards, in
// this order; the first refusal answers:
//   another capture runs      "A capture is already in progress." (never queued)
// and then the capture lease's rule for Start::capture (ports/capture_lease.h):
//   a video recording runs    "Finish the video recording before starting another capture."
//   a voice take runs         "Release the voice shortcut and wait for the result before
//                             starting another capture." (the voice shortcuts: ignored)
//   the colour picker is open "Finish picking a color or press Escape before starting
//                             another capture."
// then stops the recording setup's level meter and starts its capture:
//
//   | action                                  | the capture                             |
//   |-----------------------------------------|-----------------------------------------|
//   | CaptureRegion, CaptureWindow,           | the screenshot road (screenshot.h); a   |
//   | CaptureFull, CaptureText                | text capture then reads its region      |
//   | CaptureScrolling                        | the scrolling start (scrolling.h)       |
//   | PickColor                               | the colour picker                       |
//   | voice                                   | the voice take (its sentence until it   |
//   |                                         | lands)                                  |
//
// Threading: as the dispatcher's: capture and the commands block their caller and run on
// the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "core/json/json.h"
#include "desktop/dispatch/actions.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::capture {

inline constexpr std::string_view busy_sentence = "A capture is already in progress.";
inline constexpr std::string_view picker_open_sentence =
    "Finish picking a color or press Escape before starting another capture.";

// Whether a capture is in progress (the break reminders wait for it).
bool is_busy(const window_shell::AppHandle& app);

// The commands: null once the capture is done (or cancelled), else its sentence.
std::expected<core::json::Value, std::string> capture_region(const window_shell::AppHandle& app);
std::expected<core::json::Value, std::string> pick_color(const window_shell::AppHandle& app);
std::expected<core::json::Value, std::string> capture_text(const window_shell::AppHandle& app);
std::expected<core::json::Value, std::string> capture_full_screen(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::capture
