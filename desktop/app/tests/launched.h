// Ending a test's launched app the way the program ends, and removing the home it ran in.
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "desktop/app/lifecycle.h"

namespace quorbit::desktop::app::testing {

// The exit event stops the services a launch started (the clipboard watcher, speech, the
// model runtime, the library's background work), and work the launch handed to the main
// loop is refused once it ends, so no thread is left running and no task waits when the
// test program ends its task pools.
inline void end_as_at_exit(const window_shell::AppHandle& app) {
  window_shell::RunEvent exit{window_shell::RunEvent::Kind::exit, 0};
  on_run_event(app, exit);
  app.loop().quit(0);
  (void)app.loop().finish();
}

// The launch opens the library in the background; its files may still be appearing while
// the home is removed, so removing it is tried again for a while.
inline void remove_launched_home(const std::filesystem::path& home) {
  std::error_code ec;
  for (int i = 0; i < 100 && std::filesystem::exists(home); ++i) {
    std::filesystem::remove_all(home, ec);
    if (ec) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quorbit::desktop::app::testing
