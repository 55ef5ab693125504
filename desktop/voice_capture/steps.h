// The voice take's blocking step (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step                      | takes                      | answers                            |
//   |---------------------------|----------------------------|------------------------------------|
//   | capture_window_at_pointer | exclude-own flag, pointer  | (capture, source), or the sentence |
#pragma once

#include <utility>

#include "desktop/dispatch/blocking.h"
#include "desktop/platform/screenshots.h"

namespace quorbit::desktop::voice_capture::steps {

dispatch::StepResult<std::pair<platform::Capture, platform::CaptureSource>> capture_window_at_pointer(
    bool exclude_own, double x, double y, platform::Screenshots& screenshots);

}  // namespace quorbit::desktop::voice_capture::steps
