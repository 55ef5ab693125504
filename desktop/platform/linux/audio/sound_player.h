// The feedback sounds on PulseAudio (PipeWire serves the same protocol): one client,
// "quorbit-sounds", on a thread of the same name, started by the first sound.
//
// Each sound plays on a stream of its own, so two different sounds overlap; the same
// sound asked again while it plays restarts from its beginning. A sound's WAV file
// (16-bit PCM) is read once and kept. Without a server, or without the file, nothing
// plays and nothing is reported; a server that appears later is found by the next sound.
//
// Threading: play() may be called from any thread and never waits: it queues the
// request and wakes the player's thread, which does all PulseAudio work.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/platform/types.h"

namespace quorbit::platform::linux_platform {

class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();  // stops the thread; sounds still playing are cut off
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void play(feedback::Sound sound, std::filesystem::path file);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The file name of each sound in the "sounds" folder of the resources.
const char* sound_file_name(feedback::Sound sound);

}  // namespace quorbit::platform::linux_platform
