// The voice overlay of a platform without a display: no pointer and no HUD; a take ends at once.
//
// Threading: as the interface (voice_overlay.h); thread-safe.
#pragma once

#include "desktop/platform/voice_overlay.h"

namespace quorbit::platform::null {

class VoiceOverlay : public platform::VoiceOverlay {
 public:
  PointerSample voice_pointer() override;
  Result<> prepare_voice_input(const desktop::window_shell::AppHandle& app) override;
  Result<> begin_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  std::future<bool> finish_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<> configure_voice_overlay(const desktop::window_shell::AppHandle& app, std::string_view label,
                                   const core::geometry::Rect& area) override;
  Result<> reveal_voice_overlay_content(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  void conceal_voice_overlay_content(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  bool prepare_voice_hud(const desktop::window_shell::AppHandle& app) override;
  void present_voice_hud(const desktop::window_shell::AppHandle& app,
                         const std::optional<core::voice_gesture::HudFrame>& frame) override;
};

}  // namespace quorbit::platform::null
