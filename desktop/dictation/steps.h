// Dictation's blocking step (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step           | takes        | answers                                           |
//   |----------------|--------------|---------------------------------------------------|
//   | read_selection | applications | selected text, asked again after 120 ms when none |
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "desktop/platform/applications.h"

namespace quorbit::desktop::dictation::steps {

// sleep: the pause before the second question (a seam for tests).
std::optional<std::string> read_selection(platform::Applications& applications,
                                          const std::function<void(std::chrono::milliseconds)>& sleep = {});

}  // namespace quorbit::desktop::dictation::steps
