// The null voice overlay. See voice_overlay.h.
#include "desktop/platform/null/voice_overlay.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Stands in for the voice overlay's window and pointer work by ignoring its arguments. Operations
// with an answer mostly pass through `nothing`, keyed by the operation's name; concealing and
// presenting return without effect. Finishing a take is the exception: it builds a real future, so
// code that waits for the end of a take runs unchanged.
PointerSample VoiceOverlay::voice_pointer() { return nothing<PointerSample>("voice_pointer"); }

Result<> VoiceOverlay::prepare_voice_input(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<>>("prepare_voice_input");
}

Result<> VoiceOverlay::begin_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("begin_voice_input");
}

std::future<bool> VoiceOverlay::finish_voice_input(const desktop::window_shell::AppHandle& app,
                                                   std::string_view label) {
  (void)app;
  (void)label;
  // The value is set before the future is handed out, so get() yields true without blocking and no
  // thread is needed. The future keeps the shared state alive after this local promise is
  // destroyed.
  std::promise<bool> ended;
  ended.set_value(true);
  return ended.get_future();
}

Result<> VoiceOverlay::configure_voice_overlay(const desktop::window_shell::AppHandle& app, std::string_view label,
                                               const core::geometry::Rect& area) {
  (void)app;
  (void)label;
  (void)area;
  return nothing<Result<>>("configure_voice_overlay");
}

Result<> VoiceOverlay::reveal_voice_overlay_content(const desktop::window_shell::AppHandle& app,
                                                    std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("reveal_voice_overlay_content");
}

void VoiceOverlay::conceal_voice_overlay_content(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
}

bool VoiceOverlay::prepare_voice_hud(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<bool>("prepare_voice_hud");
}

// An empty frame and a filled one are treated alike: neither is kept, so there is no earlier HUD
// state to clear.
void VoiceOverlay::present_voice_hud(const desktop::window_shell::AppHandle& app,
                                     const std::optional<core::voice_gesture::HudFrame>& frame) {
  (void)app;
  (void)frame;
}

}  // namespace quorbit::platform::null
