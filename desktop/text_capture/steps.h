// Text capture's blocking step (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step           | takes         | answers                              |
//   |----------------|---------------|--------------------------------------|
//   | recognise_text | PNG, platform | the platform's recognize_text answer |
#pragma once

#include <string>
#include <string_view>

#include "desktop/dispatch/blocking.h"
#include "desktop/platform/image_analysis.h"

namespace quorbit::desktop::text_capture::steps {

dispatch::StepResult<std::string> recognise_text(std::string_view png, platform::ImageAnalysis& image_analysis);

}  // namespace quorbit::desktop::text_capture::steps
