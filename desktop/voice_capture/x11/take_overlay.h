// The voice take's overlay on X11: the pointer (voice_pointer.h), the HUD (hud.h), the
// area-selection input (input.h) and the native side of the overlay page's window, which
// the take uses only where no HUD could be made (take_overlay.cpp has the table).
//
// Threading: as the kind: operations may be called from any thread; window work runs on
// the main thread through main_thread.h.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "desktop/platform/voice_overlay.h"

namespace quorbit::platform::linux_platform {
class LinuxSession;
}

namespace quorbit::desktop::voice_capture::x11 {

class VoicePointer;

class TakeOverlay : public platform::VoiceOverlay {
 public:
  // Tells the session the HUD's windows, which no capture of the take's display shows.
  explicit TakeOverlay(platform::linux_platform::LinuxSession& session);
  ~TakeOverlay() override;

  platform::PointerSample voice_pointer() override;
  platform::Result<> prepare_voice_input(const window_shell::AppHandle& app) override;
  platform::Result<> begin_voice_input(const window_shell::AppHandle& app, std::string_view label) override;
  std::future<bool> finish_voice_input(const window_shell::AppHandle& app, std::string_view label) override;
  bool prepare_voice_hud(const window_shell::AppHandle& app) override;
  void present_voice_hud(const window_shell::AppHandle& app,
                         const std::optional<core::voice_gesture::HudFrame>& frame) override;
  platform::Result<> configure_voice_overlay(const window_shell::AppHandle& app, std::string_view label,
                                             const core::geometry::Rect& area) override;
  platform::Result<> reveal_voice_overlay_content(const window_shell::AppHandle& app, std::string_view label) override;
  void conceal_voice_overlay_content(const window_shell::AppHandle& app, std::string_view label) override;

 private:
  // The take's pointer on its own connection, opened by the first voice call (start-up
  // prepares the input, so raw button events are counted from then on).
  std::once_flag pointer_once_;
  std::shared_ptr<VoicePointer> pointer_;
  VoicePointer* pointer_source();
};

}  // namespace quorbit::desktop::voice_capture::x11
