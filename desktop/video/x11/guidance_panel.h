// The recording guidance on X11: one undecorated, click-through panel over the recorded
// display, drawn with Cairo, and the placing of the floating recording controls beside
// the recorded area (guidance_panel.cpp says how).
//
// Threading: as the kind: operations may be called from any thread and cross to the main
// thread through on_main.
#pragma once

#include <cstdint>
#include <vector>

#include "desktop/platform/recording_guidance.h"

namespace quorbit::desktop::video::x11 {

class GuidancePanel : public platform::RecordingGuidance {
 public:
  platform::Result<std::vector<std::uint32_t>> present_video_overlay(const window_shell::AppHandle& app,
                                                                     const platform::VideoOverlay& overlay) override;
  platform::Result<> clear_video_overlay(const window_shell::AppHandle& app, std::uint64_t generation) override;
};

}  // namespace quorbit::desktop::video::x11
