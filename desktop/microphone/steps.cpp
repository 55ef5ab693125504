// The microphone's blocking steps. See steps.h.
#include "desktop/microphone/steps.h"

#include "core/tasks/tasks.h"

namespace quorbit::desktop::microphone::steps {

dispatch::StepResult<std::shared_ptr<platform::AudioRecording>> microphone_test_start(
    std::optional<std::string> microphone, platform::Audio& audio) {
  auto recording = audio.start_audio_recording(std::move(microphone));
  if (!recording) return std::unexpected(recording.error().display());
  return std::move(*recording);
}

void stop_recording(std::shared_ptr<platform::AudioRecording> recording) {
  if (!recording) return;
  // Not awaited: a recorder that takes its time to close never holds the voice take.
  core::blocking_pool().post([recording = std::move(recording)]() mutable {
    recording->stop();
    recording.reset();
  });
}

dispatch::StepResult<std::vector<platform::MicrophoneDevice>> list_microphones(platform::Audio& audio) {
  auto devices = audio.microphones();
  if (!devices) return std::unexpected(devices.error().display());
  return std::move(*devices);
}

}  // namespace quorbit::desktop::microphone::steps
