// Reading what the screen shows: the windows and sources under a captured area, their
// icons, window geometry, and accessibility observations.
//
// Threading: callable from any thread; the operations read the display server and the
// accessibility bus on the calling thread and may block while they answer, so they run
// on the blocking pool, not on the main loop.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class ScreenReading {
 public:
  virtual ~ScreenReading() = default;

  /*  84 */ virtual desktop::records::SourceContext voice_source_context(const desktop::window_shell::AppHandle& app,
                                                                         const core::geometry::Rect& snapshot_area,
                                                                         const core::geometry::Rect& captured_area) = 0;
  /*  85 */ virtual desktop::records::SourceContext capture_source_snapshot(const core::geometry::Rect& area) = 0;
  /*  86 */ virtual desktop::records::SourceContext enrich_capture_sources(
      desktop::records::SourceContext context, const core::geometry::Rect& captured_area) = 0;
  /*  87 */ virtual desktop::records::SourceContext enrich_capture_sources_after_preview(
      desktop::records::SourceContext context, const core::geometry::Rect& captured_area) = 0;
  /*  88 */ virtual std::map<std::string, std::string> voice_source_icons(
      const std::vector<desktop::records::CaptureSource>& sources) = 0;
  /*  90 */ virtual Result<> open_accessibility_settings() = 0;
  /* 125 */ virtual Result<std::vector<desktop::records::WindowInfo>> window_geometry() = 0;
  /* 129 */ virtual Result<AccessibilityObservations> analyze_accessibility(
      const std::vector<desktop::records::Point>& probes, const core::geometry::Rect& capture, double image_width,
      double image_height) = 0;
};

}  // namespace quorbit::platform
