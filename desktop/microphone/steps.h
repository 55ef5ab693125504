// The microphone's blocking steps (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step                  | takes                 | answers                                   |
//   |-----------------------|-----------------------|-------------------------------------------|
//   | microphone_test_start | microphone id or none | the recording, or the platform's sentence |
//   | stop_recording        | recording             | nothing; not awaited                      |
//   | list_microphones      | audio                 | the devices, or the sentence              |
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dispatch/blocking.h"
#include "desktop/platform/audio.h"

namespace quorbit::desktop::microphone::steps {

dispatch::StepResult<std::shared_ptr<platform::AudioRecording>> microphone_test_start(
    std::optional<std::string> microphone, platform::Audio& audio);
// Stops the recording on the blocking pool and returns at once.
void stop_recording(std::shared_ptr<platform::AudioRecording> recording);
dispatch::StepResult<std::vector<platform::MicrophoneDevice>> list_microphones(platform::Audio& audio);

}  // namespace quorbit::desktop::microphone::steps
