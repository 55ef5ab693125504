// The null recording guidance. See recording_guidance.h.
#include "desktop/platform/null/recording_guidance.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Without a display there is no guidance panel: nothing to keep out of the recording.
Result<std::vector<std::uint32_t>> RecordingGuidance::present_video_overlay(const desktop::window_shell::AppHandle& app,
                                                                            const VideoOverlay& overlay) {
  (void)app;
  (void)overlay;
  return std::vector<std::uint32_t>{};
}

Result<> RecordingGuidance::clear_video_overlay(const desktop::window_shell::AppHandle& app, std::uint64_t overlay) {
  (void)app;
  (void)overlay;
  return nothing<Result<>>("clear_video_overlay");
}

}  // namespace quorbit::platform::null
