// The voice command overlay and its HUD: the pointer, the take's input, the overlay window
// and the HUD frames.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// conceal_voice_overlay_content posts without waiting;
// finish_voice_input answers a future instead of waiting for the input to end.
#pragma once

#include <future>
#include <optional>
#include <string_view>

#include "core/voice_gesture/publisher.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class VoiceOverlay {
 public:
  virtual ~VoiceOverlay() = default;

  /*  73 */ virtual PointerSample voice_pointer() = 0;
  /*  74 */ virtual Result<> prepare_voice_input(const desktop::window_shell::AppHandle& app) = 0;
  /*  75 */ virtual Result<> begin_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  // Becomes true once the take's input has ended (at once when it does not own it);
  // false when the input could not be released.
  /*  76 */ virtual std::future<bool> finish_voice_input(const desktop::window_shell::AppHandle& app,
                                                         std::string_view label) = 0;
  /*  77 */ virtual Result<> configure_voice_overlay(const desktop::window_shell::AppHandle& app,
                                                     std::string_view label, const core::geometry::Rect& area) = 0;
  /*  78 */ virtual Result<> reveal_voice_overlay_content(const desktop::window_shell::AppHandle& app,
                                                          std::string_view label) = 0;
  /*  79 */ virtual void conceal_voice_overlay_content(const desktop::window_shell::AppHandle& app,
                                                       std::string_view label) = 0;
  /*  80 */ virtual bool prepare_voice_hud(const desktop::window_shell::AppHandle& app) = 0;
  // No frame hides the HUD.
  /*  81 */ virtual void present_voice_hud(const desktop::window_shell::AppHandle& app,
                                           const std::optional<core::voice_gesture::HudFrame>& frame) = 0;
};

}  // namespace quorbit::platform
