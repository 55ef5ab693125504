// The null screenshots. See screenshots.h.
#include "desktop/platform/null/screenshots.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Gives the shared null answer for the voice display and for each kind of screenshot, with no
// state between calls. The usual path from voice_display to capture_voice_display is not enforced:
// the second call does not look at the display it is given.
Result<VoiceDisplay> Screenshots::voice_display(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<VoiceDisplay>>("voice_display");
}

Result<Capture> Screenshots::capture_voice_display(const desktop::window_shell::AppHandle& app,
                                                   const VoiceDisplay& display) {
  (void)app;
  (void)display;
  return nothing<Result<Capture>>("capture_voice_display");
}

Result<std::pair<Capture, desktop::records::CaptureSource>> Screenshots::capture_window_at_pointer(bool exclude_own,
                                                                                                   double x, double y) {
  (void)exclude_own;
  (void)x;
  (void)y;
  // Capture and source travel in one Result, so a caller gets both or an error, not one without
  // the other.
  return nothing<Result<std::pair<Capture, desktop::records::CaptureSource>>>("capture_window_at_pointer");
}

Result<Capture> Screenshots::capture_full() { return nothing<Result<Capture>>("capture_full"); }

}  // namespace quorbit::platform::null
