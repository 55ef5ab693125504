// The sound of a platform without a display: no microphone, unless a WAV file stands in for one
// (QUORBIT_MICROPHONE_WAV), and no output volume.
//
// Threading: as the interface (audio.h); thread-safe.
#pragma once

#include "desktop/platform/audio.h"

namespace quorbit::platform::null {

class Audio : public platform::Audio {
 public:
  MicrophonePermission microphone_permission() override;
  void request_microphone_permission(std::function<void(bool)> completion) override;
  Result<std::shared_ptr<AudioRecording>> start_audio_recording(std::optional<std::string> device) override;
  void prepare_audio_recording(std::optional<std::string> device) override;
  Result<std::vector<MicrophoneDevice>> microphones() override;
  std::shared_ptr<OutputVolume> output_volume() override;
};

}  // namespace quorbit::platform::null
