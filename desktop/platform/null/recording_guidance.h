// The recording guidance of a platform without a display: no panel to keep out of the recording.
//
// Threading: as the interface (recording_guidance.h); thread-safe.
#pragma once

#include "desktop/platform/recording_guidance.h"

namespace quorbit::platform::null {

class RecordingGuidance : public platform::RecordingGuidance {
 public:
  Result<std::vector<std::uint32_t>> present_video_overlay(const desktop::window_shell::AppHandle& app,
                                                           const VideoOverlay& overlay) override;
  Result<> clear_video_overlay(const desktop::window_shell::AppHandle& app, std::uint64_t overlay) override;
};

}  // namespace quorbit::platform::null
