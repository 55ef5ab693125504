// The shell's names the platform interfaces speak in: the application handle every
// window operation is given, run events, shell errors and window specifications.
#pragma once

#include "desktop/window_shell/app.h"

namespace quorbit::platform {

using desktop::window_shell::AppHandle;

}  // namespace quorbit::platform
