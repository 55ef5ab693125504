// Where the held voice chords go: the voice routing of voice capture, which decides
// whether a press starts a global take, reaches a voice-ready editor or is ignored. The
// platform's held-chord watcher makes these calls on the main thread; start-up manages
// the routing as the state VoiceRouting.
#pragma once

#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class VoiceRouting {
 public:
  virtual ~VoiceRouting() = default;
  // The voice-capture or voice-rectangle chord went down (pressed) or up.
  virtual void shortcut_with_grace(const desktop::window_shell::AppHandle& app, bool pressed, bool rectangle,
                                   bool extendable) = 0;
  // The held voice-capture chord became the voice-rectangle chord.
  virtual void rectangle(const desktop::window_shell::AppHandle& app) = 0;
  virtual void dictation(const desktop::window_shell::AppHandle& app, bool command_mode) = 0;
  virtual void upgrade_dictation(const desktop::window_shell::AppHandle& app, bool command_mode) = 0;
  // The chord was spoiled or its shortcut went away: end what it holds.
  virtual void cancel(const desktop::window_shell::AppHandle& app) = 0;
};

// Where the area-selection input of a voice take reports the left button's press, drag
// and release (root points): voice capture's take, managed as the state VoiceAreaInput.
// Called on the main thread.
class VoiceAreaInput {
 public:
  virtual ~VoiceAreaInput() = default;
  virtual void rectangle_pointer(const desktop::window_shell::AppHandle& app, const std::string& take_id,
                                 bool button_down, bool button_up, double x, double y) = 0;
};

}  // namespace quorbit::platform
