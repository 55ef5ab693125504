// Feedback sounds and taps. See feedback.h.
#include "desktop/feedback/feedback.h"

#include "core/settings/state.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::feedback {

namespace {

// Off only when the settings say so; an unreadable snapshot leaves feedback on.
bool silenced(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return false;
  auto snapshot = settings->snapshot();
  return snapshot && !snapshot->play_feedback;
}

}  // namespace

void play(const window_shell::AppHandle& app, platform::feedback::Sound sound) {
  if (silenced(app)) return;
  if (auto shell = app.try_state<platform::Shell>()) shell->session->play_sound(app, sound);
}

void tap(const window_shell::AppHandle& app) {
  if (silenced(app)) return;
  if (auto shell = app.try_state<platform::Shell>()) shell->session->haptic_tap(app);
}

}  // namespace quorbit::desktop::feedback
