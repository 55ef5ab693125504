// Where a capture came from: the one constructor of the CaptureContext that every capture
// feature hands to the library, and the metadata planning reads later to ground an editor
// request in the screen as it was.
//
// Capture modes (the context's capture_mode): "region", "window", "screen", "text",
// "scrolling", "color", "bookmark", "imported".
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "desktop/records/capture_sources.h"
#include "desktop/records/geometry.h"
#include "library/types.h"

namespace quorbit::desktop::records {

// How many images' metadata the capture keeps, newest first.
inline constexpr std::size_t max_image_metadata = 20;

// What planning needs to ground an editor request in the screen as it was: the captured
// area, the windows on screen at the time and the picture's pixel size.
struct CaptureMetadata {
  std::optional<core::geometry::Rect> area;
  std::vector<WindowInfo> windows;
  double width = 0;
  double height = 0;
  friend bool operator==(const CaptureMetadata&, const CaptureMetadata&) = default;
};

// The sources become library sources (visible fraction always set; the window id, layer,
// process, bounds and page flag stay behind).
library::CaptureContext library_context(std::string mode, std::string captured_at,
                                        const std::vector<CaptureSource>& sources, std::string ocr_text,
                                        std::optional<core::geometry::Rect> region);

}  // namespace quorbit::desktop::records
