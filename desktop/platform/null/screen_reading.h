// Screen reading on a platform without a display: nothing on screen to read.
//
// Threading: as the interface (screen_reading.h); thread-safe.
#pragma once

#include "desktop/platform/screen_reading.h"

namespace quorbit::platform::null {

// Overrides the screen-reading interface and adds no field, so its calls have no data of this
// class to share or guard. The source and icon calls return their values directly and cannot
// report a failure, while the settings, window and accessibility calls return a Result that can.
class ScreenReading : public platform::ScreenReading {
 public:
  desktop::records::SourceContext voice_source_context(const desktop::window_shell::AppHandle& app,
                                                       const core::geometry::Rect& snapshot_area,
                                                       const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext capture_source_snapshot(const core::geometry::Rect& area) override;
  // The context comes in by value: the caller's own object is not updated, and the result is in
  // the return value alone.
  desktop::records::SourceContext enrich_capture_sources(desktop::records::SourceContext context,
                                                         const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext enrich_capture_sources_after_preview(
      desktop::records::SourceContext context, const core::geometry::Rect& captured_area) override;
  // A caller should allow for a source that has no entry in the map.
  std::map<std::string, std::string> voice_source_icons(
      const std::vector<desktop::records::CaptureSource>& sources) override;
  Result<> open_accessibility_settings() override;
  Result<std::vector<desktop::records::WindowInfo>> window_geometry() override;
  Result<AccessibilityObservations> analyze_accessibility(const std::vector<desktop::records::Point>& probes,
                                                          const core::geometry::Rect& capture, double image_width,
                                                          double image_height) override;
};

}  // namespace quorbit::platform::null
