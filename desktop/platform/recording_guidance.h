// The guidance drawn over the screen while a video is recorded.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class RecordingGuidance {
 public:
  virtual ~RecordingGuidance() = default;

  /*   4 */ virtual Result<std::vector<std::uint32_t>> present_video_overlay(
      const desktop::window_shell::AppHandle& app, const VideoOverlay& overlay) = 0;
  /*   5 */ virtual Result<> clear_video_overlay(const desktop::window_shell::AppHandle& app,
                                                 std::uint64_t overlay) = 0;
};

}  // namespace quorbit::platform
