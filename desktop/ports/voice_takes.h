#pragma once
// The global voice take, offered by the voice capture's state to the capture dispatcher and
// the voice shortcut's routing. Each operation does what the voice capture does for that
// press or release; the answer when the voice capture's state is not managed is given with it.
#include <expected>
#include <string>
#include <string_view>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// The refusal of a press while the previous take is still processing (also the answer of
// begin_now without the voice capture).
inline constexpr std::string_view voice_busy_sentence =
    "The previous voice capture is still processing. Wait for its preview, then hold your voice shortcut again.";

struct VoiceTakes {
  virtual ~VoiceTakes() = default;
  // Starts a take at once (the capture dispatcher's voice modes); its refusal sentence
  // otherwise. Absent: voice_busy_sentence.
  virtual std::expected<void, std::string> begin_now(const window_shell::AppHandle& app, bool rectangle,
                                                     bool grace) = 0;
  // A press or release of the global voice chord; a refused press shows its sentence at
  // the release. Absent: nothing.
  virtual void hold(const window_shell::AppHandle& app, bool pressed, bool rectangle, bool grace) = 0;
  // The voice-rectangle chord during a command take. Absent: nothing.
  virtual void select_rectangle(const window_shell::AppHandle& app) = 0;
  // Abandons the held take, nothing shown. Absent: nothing.
  virtual void cancel_hold(const window_shell::AppHandle& app) = 0;
  // The dictate or command-mode chord pressed: a new dictation take. Absent: nothing.
  virtual void begin_dictation(const window_shell::AppHandle& app, bool command) = 0;
  // The held take becomes a dictation take (or switches mode). Absent: nothing.
  virtual void upgrade_to_dictation(const window_shell::AppHandle& app, bool command) = 0;
};

}  // namespace quorbit::desktop::ports
