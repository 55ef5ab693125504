// LinuxBackend's microphone and output-volume operations, on the sound server
// (audio/microphone.h, audio/output_volume.h).
#include "desktop/platform/linux/audio/microphone.h"
#include "desktop/platform/linux/audio/output_volume.h"
#include "desktop/platform/linux/linux_backend.h"

namespace quorbit::platform {

// Hands the backend's recording calls to one Microphone and its volume calls to one
// PulseOutputVolume, both made on first use with the clock from wait_clock(). The once flags let
// several threads make the first call together and still share a single object.
linux_platform::audio::Microphone& LinuxBackend::microphone() {
  std::call_once(microphone_once_,
                 [this] { microphone_ = std::make_shared<linux_platform::audio::Microphone>(wait_clock()); });
  return *microphone_;
}

Result<std::shared_ptr<AudioRecording>> LinuxBackend::start_audio_recording(std::optional<std::string> device) {
  return microphone().start(std::move(device));
}

void LinuxBackend::prepare_audio_recording(std::optional<std::string> device) {
  microphone().prepare(std::move(device));
}

Result<std::vector<MicrophoneDevice>> LinuxBackend::microphones() { return microphone().microphones(); }

std::shared_ptr<OutputVolume> LinuxBackend::output_volume() {
  // The restore comes before the volume object is made on the same file, so streams an earlier run
  // left lowered are put back first.
  std::call_once(output_volume_once_, [this] {
    auto file = linux_platform::audio::lowered_streams_file();
    linux_platform::audio::restore_left_lowered(file, wait_clock());
    output_volume_ = std::make_shared<linux_platform::audio::PulseOutputVolume>(file, 0, wait_clock());
  });
  return output_volume_;
}

}  // namespace quorbit::platform
