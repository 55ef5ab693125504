// What the user sees of a voice take: the one frame that both renderers draw (the native
// HUD, or where none exists the overlay page in the shared window "voice-overlay-shared"),
// the renderers' preparation at start-up, which take owns the overlay window, and the
// commands the overlay page calls.
//
// Threading: the commands run where the dispatcher runs them; voice_overlay_ready blocks
// (it configures the window on the main thread), so it is an asynchronous command.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/platform/types.h"
#include "desktop/voice_capture/state.h"

namespace quorbit::desktop::voice_capture {

inline constexpr std::string_view overlay_label = "voice-overlay-shared";
inline constexpr std::string_view overlay_title = "Quorbit Selection";
inline constexpr std::string_view not_overlay_sentence = "Expected the drawing overlay.";
inline constexpr std::string_view not_owner_sentence = "That take no longer owns the overlay.";

// At start-up: the area-selection input, then the native HUD, or the overlay window
// where no HUD can be made. The window layer's error when that window cannot be built.
std::expected<void, std::string> prepare_overlay(const window_shell::AppHandle& app);

// A close request of the overlay window is turned into hiding it; true for every event of
// that window.
bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event);

// The overlay page's commands.
core::json::Value get_voice_gesture(const window_shell::AppHandle& app, const std::string& window);
std::expected<core::json::Value, std::string> voice_overlay_ready(const window_shell::AppHandle& app,
                                                                  const std::string& window,
                                                                  const std::string& take_id);
std::expected<core::json::Value, std::string> voice_overlay_shown(const window_shell::AppHandle& app,
                                                                  const std::string& window,
                                                                  const std::string& take_id);
std::expected<core::json::Value, std::string> set_voice_pill_glass(const window_shell::AppHandle& app,
                                                                   const std::string& window,
                                                                   std::optional<core::geometry::Rect> rect,
                                                                   double radius);

}  // namespace quorbit::desktop::voice_capture
