// The clipboard history's blocking step (run on the blocking pool,
// desktop/dispatch/blocking.h): "Choose an Application" for the applications whose
// copies are ignored.
//
//   | step               | takes                          | answers                                        |
//   |--------------------|--------------------------------|------------------------------------------------|
//   | choose_application | file chooser, window, platform | the application, none when cancelled, or the   |
//   |                    |                                | sentence                                       |
#pragma once

#include <optional>
#include <string>

#include "desktop/dispatch/chooser.h"
#include "desktop/platform/applications.h"

namespace quorbit::desktop::clipboard_history::steps {

// "Choose an Application": a .desktop file, starting in /usr/share/applications.
dispatch::StepResult<std::optional<platform::InstalledApplication>> choose_application(
    const dispatch::Chooser& choose, const std::string& window, platform::Applications& platform);

}  // namespace quorbit::desktop::clipboard_history::steps
