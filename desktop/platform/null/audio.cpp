// The null audio. See audio.h.
#include "desktop/platform/null/audio.h"

#include "desktop/platform/null/answers.h"
#include "desktop/platform/null/wav_microphone.h"

namespace quorbit::platform::null {

MicrophonePermission Audio::microphone_permission() {
  // A machine without sound has a microphone only when a WAV file stands in for it.
  return std::getenv("QUORBIT_MICROPHONE_WAV") ? MicrophonePermission::granted : MicrophonePermission::unavailable;
}

void Audio::request_microphone_permission(std::function<void(bool)> completion) { (void)completion; }

Result<std::shared_ptr<AudioRecording>> Audio::start_audio_recording(std::optional<std::string> device) {
  (void)device;
  if (auto file = WavFileRecording::from_environment()) return std::move(*file);
  return nothing<Result<std::shared_ptr<AudioRecording>>>("start_audio_recording");
}

void Audio::prepare_audio_recording(std::optional<std::string> device) { (void)device; }

Result<std::vector<MicrophoneDevice>> Audio::microphones() {
  return nothing<Result<std::vector<MicrophoneDevice>>>("microphones");
}

std::shared_ptr<OutputVolume> Audio::output_volume() { return nothing<std::shared_ptr<OutputVolume>>("output_volume"); }

}  // namespace quorbit::platform::null
