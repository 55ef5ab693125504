// Feedback for what just happened: a short sound (a screenshot taken, something copied,
// a recording started or stopped) and a haptic tap, both only while the setting
// "play_feedback" is on (it is by default). The platform owns the sounds and the player;
// Linux has no haptic hardware to tap, so tap() reaches a platform that does nothing.
//
// The rule: a settings snapshot that fails, or no settings state at all, does not
// silence feedback; without the platform object nothing happens. The break reminders'
// chime goes to the platform directly under the same setting.
//
// Threading: any thread; neither call waits for the sound or the tap.
#pragma once

#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::feedback {

void play(const window_shell::AppHandle& app, platform::feedback::Sound sound);
void tap(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::feedback
