// The clock the program waits with: the one the application manages, else the system
// clock. A test manages a core::ManualClock (app.manage(std::shared_ptr<core::Clock>))
// to drive what the program does after a delay without waiting for it.
//
// Thread-safe: the managed clock is set before the run and never replaced.
#pragma once

#include <memory>

#include "core/time/time.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::window_shell {

// Shared, so that a detached thread may keep it while it sleeps.
inline std::shared_ptr<core::Clock> app_clock(const AppHandle& app) {
  if (auto managed = app.try_state<core::Clock>()) return managed;
  return core::shared_system_clock();
}

}  // namespace quorbit::desktop::window_shell
