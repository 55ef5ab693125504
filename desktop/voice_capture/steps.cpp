// The voice take's blocking step. See steps.h.
#include "desktop/voice_capture/steps.h"

namespace quorbit::desktop::voice_capture::steps {

// Asks the platform for the window at the pointer, moves the capture and its source out to the
// caller, and turns a failure into its display sentence.
dispatch::StepResult<std::pair<platform::Capture, platform::CaptureSource>> capture_window_at_pointer(
    bool exclude_own, double x, double y, platform::Screenshots& screenshots) {
  auto captured = screenshots.capture_window_at_pointer(exclude_own, x, y);
  if (!captured) return std::unexpected(captured.error().display());
  return std::move(*captured);
}

}  // namespace quorbit::desktop::voice_capture::steps
