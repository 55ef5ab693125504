// The microphone and the output volume on the sound server. See audio_backend.h.
#include "desktop/platform/linux/audio/audio_backend.h"

#include "desktop/platform/linux/audio/microphone.h"
#include "desktop/platform/linux/audio/output_volume.h"
#include "desktop/platform/linux/linux_session.h"

namespace quorbit::platform::linux_platform {

AudioBackend::AudioBackend(std::shared_ptr<LinuxSession> session) : session_(std::move(session)) {}

audio::Microphone& AudioBackend::microphone() {
  std::call_once(microphone_once_,
                 [this] { microphone_ = std::make_shared<audio::Microphone>(session_->wait_clock()); });
  return *microphone_;
}

MicrophonePermission AudioBackend::microphone_permission() {
  // No prompt exists: access is there while the sound server answers with an input.
  return microphone().available() ? MicrophonePermission::granted : MicrophonePermission::unavailable;
}

void AudioBackend::request_microphone_permission(std::function<void(bool)> completion) {
  // Nothing to ask for: the answer is whether an input is there.
  bool granted = microphone_permission() == MicrophonePermission::granted;
  if (completion) completion(granted);
}

Result<std::shared_ptr<AudioRecording>> AudioBackend::start_audio_recording(std::optional<std::string> device) {
  return microphone().start(std::move(device));
}

void AudioBackend::prepare_audio_recording(std::optional<std::string> device) {
  microphone().prepare(std::move(device));
}

Result<std::vector<MicrophoneDevice>> AudioBackend::microphones() { return microphone().microphones(); }

std::shared_ptr<OutputVolume> AudioBackend::output_volume() {
  std::call_once(output_volume_once_, [this] {
    auto file = audio::lowered_streams_file();
    audio::restore_left_lowered(file, session_->wait_clock());
    output_volume_ = std::make_shared<audio::PulseOutputVolume>(file, 0, session_->wait_clock());
  });
  return output_volume_;
}

}  // namespace quorbit::platform::linux_platform
