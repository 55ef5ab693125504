// The windows under a captured area: each window's record with its accessibility
// elements, the snapshot of all of them, and which of them an area shows, front to back,
// each with the share of the area it covers and its elements within what shows.
//
// A window covers what no window in front of it already covers: the area is cut into
// uncovered pieces as the walk goes from the front window to the back. Floating windows
// that are not documents (panels, tool tips, overlays without a page address) and the
// system's own overlays cover nothing and are never chosen, so a menu over a page does
// not hide the page from the capture's sources.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice_gesture/gesture.h"
#include "desktop/records/geometry.h"

namespace quorbit::desktop::records {

// One accessibility element of a capture source.
struct ContextElement {
  std::string role;            // the element's role name ("AXTextField"), empty when it has none
  std::string text;            // value, title or description as read: never blank, at most 600 characters
  core::geometry::Rect frame;  // in global points
  friend bool operator==(const ContextElement&, const ContextElement&) = default;
};

// One window under a captured area. Only app, bundle_id, window_title, url, url_source,
// visible_fraction and elements are stored with a capture; the rest stays in memory.
struct CaptureSource {
  std::string app;                        // the application's name, "Unknown app" when unknown
  std::string window_title;               // empty when the window has none
  std::optional<std::string> bundle_id;   // desktop-file id (or WM_CLASS) on Linux
  std::optional<std::string> icon;        // "data:image/png;base64,…", filled by the icon lookup
  std::optional<std::string> url;         // the page address read through accessibility
  std::optional<std::string> url_source;  // where url came from
  std::vector<ContextElement> elements;   // accessibility text elements over the window
  core::geometry::Rect bounds;            // the whole window (frame included), unclipped, points
  double visible_fraction = 0;            // share of the captured area it covers, 0 to 1
  std::uint32_t window_id = 0;            // the X window id, 0 when unknown
  std::int32_t layer = 0;                 // stacking layer (0 normal, 1000 and above: overlays)
  std::int32_t pid = 0;                   // owner process id
  bool web_page = false;                  // shows a web page
  friend bool operator==(const CaptureSource&, const CaptureSource&) = default;
};

// The windows under a capture, with notes on what could not be read.
struct SourceContext {
  std::vector<CaptureSource> sources;  // front to back
  std::vector<std::string> notes;      // sentences for the user, in the order they arose
  bool accessibility_trusted = false;  // accessibility was available at the snapshot
  friend bool operator==(const SourceContext&, const SourceContext&) = default;
};

// An ordinary window (layer 0), or a floating one that shows a page with a valid address.
bool is_document(const CaptureSource& source);

// The parts of `a` outside `b`: [a] when they do not overlap, else up to four pieces
// (above, below, left, right), each with a positive width and height.
std::vector<core::geometry::Rect> subtract(const core::geometry::Rect& a, const core::geometry::Rect& b);

// The sources (front-most first) that show in `area`, with visible_fraction set (0..1),
// their elements cut to those over a visible piece (a repeat of the element before it
// dropped), sorted by visible fraction, largest first; equal fractions keep their order.
std::vector<CaptureSource> select_sources(std::vector<CaptureSource> sources, const core::geometry::Rect& area);

inline constexpr std::string_view no_recording_selection =
    "No completed area selection was found. Hold the voice shortcut, draw the section, say ‘record this section’, then "
    "release. No recording was started.";

// The area a "record this section" take records: its completed selection (relative to the
// display) moved to global points by the display's origin, or no_recording_selection.
std::expected<core::geometry::Rect, std::string> recording_selection(
    const Point& origin, const std::optional<core::geometry::Rect>& selection);

}  // namespace quorbit::desktop::records
