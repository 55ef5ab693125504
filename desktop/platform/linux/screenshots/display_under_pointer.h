// The display under the pointer on X11, which the colour picker, voice capture and video
// recording ask for: a pure function of the monitors and the pointer (root pixels in,
// points out: pixels / scale), and the Screenshots operation voice_display that asks it
// of the capture's connection (display_under_pointer.cpp).
#pragma once

#include <optional>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/x11/x11_display.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::color_picker {

// The first monitor whose rectangle holds the pointer (left and top edges in, right and
// bottom out), else the first monitor: its RandR name id, its bounds in points and its
// size in pixels. "No display is available." without monitors; "The active display
// could not be identified." for a monitor without a name.
Result<VoiceDisplay> display_at(const std::vector<x11::Monitor>& monitors, int x, int y, double scale);

}  // namespace quorbit::platform::color_picker
