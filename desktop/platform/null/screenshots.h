// Screenshots on a platform without a display: there is no screen to take.
//
// Threading: as the interface (screenshots.h); thread-safe.
#pragma once

#include "desktop/platform/screenshots.h"

namespace quorbit::platform::null {

class Screenshots : public platform::Screenshots {
 public:
  Result<VoiceDisplay> voice_display(const desktop::window_shell::AppHandle& app) override;
  Result<Capture> capture_voice_display(const desktop::window_shell::AppHandle& app,
                                        const VoiceDisplay& display) override;
  Result<std::pair<Capture, desktop::records::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                        double y) override;
  Result<Capture> capture_full() override;
};

}  // namespace quorbit::platform::null
