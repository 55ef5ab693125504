// Screenshots on X11 through the session's capture back end (capture_backend.h), with our
// windows left out as capture_operations.cpp tables; the display under the pointer.
// The region and window picks are the capture feature's view.
//
// Threading: any thread.
#pragma once

#include <memory>

#include "desktop/platform/screenshots.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;

class ScreenshotsBackend final : public Screenshots {
 public:
  explicit ScreenshotsBackend(std::shared_ptr<LinuxSession> session);

  Result<std::pair<Capture, desktop::records::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                        double y) override;
  Result<Capture> capture_full() override;
  Result<Capture> capture_voice_display(const desktop::window_shell::AppHandle& app,
                                        const VoiceDisplay& display) override;
  Result<VoiceDisplay> voice_display(const desktop::window_shell::AppHandle& app) override;

 private:
  std::shared_ptr<LinuxSession> session_;
};

}  // namespace quorbit::platform::linux_platform
