// Which windows a captured area shows: the documents under it, front to back, each with
// the share of the area it covers, and its accessibility elements within what shows.
//
// A window covers what no window in front of it already covers: the area is cut into
// uncovered pieces as the walk goes from the front window to the back. Floating windows
// that are not documents (panels, tool tips, overlays without a page address) and the
// system's own overlays cover nothing and are never chosen, so a menu over a page does
// not hide the page from the capture's sources.
//
// Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/voice_gesture/gesture.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::voice_capture {

// An ordinary window (layer 0), or a floating one that shows a page with a valid address.
bool is_document(const platform::CaptureSource& source);

// The parts of `a` outside `b`: [a] when they do not overlap, else up to four pieces
// (above, below, left, right), each with a positive width and height.
std::vector<platform::Rect> subtract(const platform::Rect& a, const platform::Rect& b);

// The sources (front-most first) that show in `area`, with visible_fraction set (0..1),
// their elements cut to those over a visible piece (a repeat of the element before it
// dropped), sorted by visible fraction, largest first; equal fractions keep their order.
std::vector<platform::CaptureSource> select_sources(std::vector<platform::CaptureSource> sources,
                                                    const platform::Rect& area);

inline constexpr std::string_view no_recording_selection =
    "No completed area selection was found. Hold the voice shortcut, draw the section, say ‘record this section’, then "
    "release. No recording was started.";

// The area a "record this section" take records: its completed selection (relative to the
// display) moved to global points by the display's origin, or no_recording_selection.
std::expected<platform::Rect, std::string> recording_selection(
    const platform::Point& origin, const std::optional<core::voice_gesture::Rect>& selection);

}  // namespace quorbit::desktop::voice_capture
