// The microphone and the output volume on the sound server (PulseAudio's client API;
// PipeWire serves it too): audio/microphone.h, audio/output_volume.h.
//
// Threading: any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "desktop/platform/audio.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;
namespace audio {
class Microphone;
}

class AudioBackend final : public Audio {
 public:
  // The sound server's connections wait on the session's clock.
  explicit AudioBackend(std::shared_ptr<LinuxSession> session);

  // Access is granted while the sound server answers with an input (no prompt exists on
  // Linux), else unavailable.
  MicrophonePermission microphone_permission() override;
  void request_microphone_permission(std::function<void(bool)> completion) override;
  Result<std::shared_ptr<AudioRecording>> start_audio_recording(std::optional<std::string> device) override;
  void prepare_audio_recording(std::optional<std::string> device) override;
  Result<std::vector<MicrophoneDevice>> microphones() override;
  // Other applications' streams on the default sink; the first call puts back streams a
  // lowering of an earlier run left lowered.
  std::shared_ptr<OutputVolume> output_volume() override;

 private:
  // The microphone with its standby stream, made on first use.
  audio::Microphone& microphone();

  std::shared_ptr<LinuxSession> session_;
  std::once_flag microphone_once_;
  std::shared_ptr<audio::Microphone> microphone_;
  std::once_flag output_volume_once_;
  std::shared_ptr<OutputVolume> output_volume_;
};

}  // namespace quorbit::platform::linux_platform
