// The colour picker's question about the screen on X11, as a pure function: which display
// is under the pointer (voice capture and video recording ask it too). Root pixels in,
// points out (pixels / scale).
#pragma once

#include <optional>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/x11_display.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::color_picker {

// The first monitor whose rectangle holds the pointer (left and top edges in, right and
// bottom out), else the first monitor: its RandR name id, its bounds in points and its
// size in pixels. "No display is available." without monitors; "The active display
// could not be identified." for a monitor without a name.
Result<VoiceDisplay> display_at(const std::vector<x11::Monitor>& monitors, int x, int y, double scale);

}  // namespace quorbit::platform::color_picker
