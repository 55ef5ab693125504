// Sound input and output: microphone permission, recordings, the microphone list and the
// system output volume.
//
// Threading: thread-safe; no operation needs the main thread. start_audio_recording and
// microphones talk to the sound server on the calling thread and may block until it
// answers; request_microphone_permission calls its completion once, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

// A running microphone recording (start_audio_recording). Dropping the last handle
// releases the input. Thread-safe: the recording takes, its level meter and its stop
// may come from different threads.
class AudioRecording {
 public:
  virtual ~AudioRecording() = default;
  // Seconds recorded so far.
  virtual double elapsed() = 0;
  // One line on how the input started (device, format, time to the first samples).
  virtual std::string startup_diagnostics() = 0;
  // The current average power in dBFS; -160 when there is no native recorder.
  virtual double average_power() = 0;
  // The mean level in dBFS of the samples that arrived since the previous call; nullopt
  // when none arrived.
  virtual std::optional<double> level() = 0;
  // Ends the recording; wav() may be called afterwards. Stopping twice does nothing.
  virtual void stop() = 0;
  // The recorded audio as a mono 16 kHz 16-bit WAV file.
  virtual Result<std::string> wav() = 0;
};

// The system's output-volume control (output_volume). Thread-safe.
class OutputVolume {
 public:
  virtual ~OutputVolume() = default;
  // The current default output with a settable volume, or none.
  virtual std::optional<OutputDevice> default_output() = 0;
  // Its volume, 0 to 1; none when it is no longer the device it was, or cannot be read.
  virtual std::optional<float> volume(const OutputDevice& device) = 0;
  // Sets it (clamped to 0..1); "the output device changed" when it is no longer that
  // device.
  virtual Result<> set_volume(const OutputDevice& device, float volume) = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;

  /* 130 */ virtual MicrophonePermission microphone_permission() = 0;
  /* 131 */ virtual void request_microphone_permission(std::function<void(bool)> completion) = 0;
  /* 132 */ virtual Result<std::shared_ptr<AudioRecording>> start_audio_recording(
      std::optional<std::string> device) = 0;
  /* 133 */ virtual void prepare_audio_recording(std::optional<std::string> device) = 0;
  /* 134 */ virtual Result<std::vector<MicrophoneDevice>> microphones() = 0;
  /* 135 */ virtual std::shared_ptr<OutputVolume> output_volume() = 0;
};

}  // namespace quorbit::platform
