// The pointer as a voice take samples it on X11: its position (XQueryPointer on a
// connection of our own), whether a mouse button is down, and a count of button presses
// and wheel steps read from XInput2 raw events, which the gesture uses to tell that the
// user clicked or scrolled. The same raw events give the server times of the last
// button press and of the last modifier key change, so that a button held from before
// the voice shortcut can be told from one pressed during the take.
//
// Threading: thread-safe; one lock around the connection. The take monitor calls
// sample() about 120 times a second.
#pragma once

#include <memory>
#include <mutex>

#include "desktop/platform/types.h"

namespace quorbit::desktop::voice_capture::x11 {

class VoicePointer {
 public:
  // Opens its own connection to DISPLAY and starts listening to raw button and key
  // events; nothing when there is no display (or no XInput2 on it).
  static std::unique_ptr<VoicePointer> open();
  ~VoicePointer();
  VoicePointer(const VoicePointer&) = delete;
  VoicePointer& operator=(const VoicePointer&) = delete;

  // The pointer in points (root pixels divided by `scale`), the press count and whether
  // the left, middle or right button is down.
  platform::PointerSample sample(double scale);
  // A button is down that went down before the last modifier change (or before we
  // started listening): the user held it before pressing the shortcut.
  bool button_held_from_before();

 private:
  struct Impl;
  explicit VoicePointer(std::unique_ptr<Impl> impl);
  void drain();  // reads the raw events that arrived; under mutex_
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;  // under mutex_
};

}  // namespace quorbit::desktop::voice_capture::x11
