// Taking screenshots without a selection: the whole screen, the voice display, and the
// window under the pointer.
//
// Threading: callable from any thread but not the main thread: a capture blocks its caller
// until the image is taken, doing its window work on the main thread through
// main_thread.h. Run captures on the blocking pool.
#pragma once

#include <utility>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Screenshots {
 public:
  virtual ~Screenshots() = default;

  /*  82 */ virtual Result<VoiceDisplay> voice_display(const desktop::window_shell::AppHandle& app) = 0;
  /*  83 */ virtual Result<Capture> capture_voice_display(const desktop::window_shell::AppHandle& app,
                                                          const VoiceDisplay& display) = 0;
  /*  93 */ virtual Result<std::pair<Capture, desktop::records::CaptureSource>> capture_window_at_pointer(
      bool exclude_own, double x, double y) = 0;
  /* 114 */ virtual Result<Capture> capture_full() = 0;
};

}  // namespace quorbit::platform
