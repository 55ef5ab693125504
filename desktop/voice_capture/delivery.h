// A resolved capture command's result the user can see and keep: the crop of the frozen
// capture (or of the captured window) becomes a preview, is saved into the library,
// copied when the command or the automatic-copy setting asks, and shown on a card. Each
// step's time is a detail of the take's capture request.
//
// Threading: blocks; runs inside the take's command task.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/activity/state.h"
#include "core/settings/snapshot.h"
#include "desktop/platform/types.h"
#include "desktop/voice_capture/resolution.h"

namespace quorbit::desktop::voice_capture {

// The crop of a capture, cut in pixels.
struct Crop {
  std::string png;
  std::uint32_t width = 0, height = 0;
};
std::expected<Crop, std::string> render_crop(const platform::Capture& capture, const core::geometry::Rect& pixels);

struct DeliveryInput {
  core::voice_commands::ResolvedVoiceCommand command;
  platform::Capture capture;                      // the frozen display, or the window's own image
  std::optional<core::geometry::Rect> selection;  // in capture pixels
  bool selection_attempted = false;
  std::optional<records::Point> pointer;  // in capture pixels
  records::SourceContext sources;
  core::geometry::Rect area;    // what the capture shows, in global points
  std::string capture_request;  // the activity entry of "Capture voice result"
};

std::expected<bool, std::string> deliver_capture(const window_shell::AppHandle& app, DeliveryInput input);

// "#RRGGBB" of the pixel at the crop's centre.
std::string centre_colour(const std::string& png);

}  // namespace quorbit::desktop::voice_capture
