// The job file of a recording as the program writes it for the helper's "record" job:
// no microphone, camera or countdown, the cursor shown, 1080p, its recording and poster
// in `folder`. `region` is null for a whole screen.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace quorbit::test_support {

inline nlohmann::json record_manifest(const std::string& target, nlohmann::json region, bool system_audio,
                                      const std::filesystem::path& folder) {
  return {{"target", target},
          {"displayId", nullptr},
          {"windowId", nullptr},
          {"region", std::move(region)},
          {"microphone", false},
          {"microphoneId", nullptr},
          {"webcam", false},
          {"cameraId", nullptr},
          {"cameraPosition", "bottom-right"},
          {"cameraSize", "medium"},
          {"systemAudio", system_audio},
          {"showCursor", true},
          {"resolution", "1080p"},
          {"countdown", 0},
          {"outputPath", (folder / "recording.mp4").string()},
          {"posterPath", (folder / "poster.png").string()},
          {"appPid", 1},
          {"hideQuorbit", false},
          {"excludedWindowIds", nlohmann::json::array()}};
}

}  // namespace quorbit::test_support
