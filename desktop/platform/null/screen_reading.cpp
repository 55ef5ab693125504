// The null screen reading. See screen_reading.h.
#include "desktop/platform/null/screen_reading.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Gives the shared null answer to each question about the screen, chosen by return type and
// labelled with the call's own name. Areas, probes, sizes and sources are dropped unread, so no
// input is checked and none can change which answer is asked for. No call leaves anything behind
// for a later one.
desktop::records::SourceContext ScreenReading::voice_source_context(const desktop::window_shell::AppHandle& app,
                                                                    const core::geometry::Rect& snapshot_area,
                                                                    const core::geometry::Rect& captured_area) {
  (void)app;
  (void)snapshot_area;
  (void)captured_area;
  // The return type is a bare SourceContext, so there is no error for the caller to test.
  return nothing<desktop::records::SourceContext>("voice_source_context");
}

desktop::records::SourceContext ScreenReading::capture_source_snapshot(const core::geometry::Rect& area) {
  (void)area;
  return nothing<desktop::records::SourceContext>("capture_source_snapshot");
}

desktop::records::SourceContext ScreenReading::enrich_capture_sources(desktop::records::SourceContext context,
                                                                      const core::geometry::Rect& captured_area) {
  (void)context;
  (void)captured_area;
  // The answer is not built from the context passed in: what the caller had gathered there is not
  // copied across.
  return nothing<desktop::records::SourceContext>("enrich_capture_sources");
}

desktop::records::SourceContext ScreenReading::enrich_capture_sources_after_preview(
    desktop::records::SourceContext context, const core::geometry::Rect& captured_area) {
  (void)context;
  (void)captured_area;
  // As in enrich_capture_sources, the incoming context is dropped; only the name passed on
  // differs.
  return nothing<desktop::records::SourceContext>("enrich_capture_sources_after_preview");
}

std::map<std::string, std::string> ScreenReading::voice_source_icons(
    const std::vector<desktop::records::CaptureSource>& sources) {
  (void)sources;
  // The sources are not read, so the map is not keyed from them.
  return nothing<std::map<std::string, std::string>>("voice_source_icons");
}

Result<> ScreenReading::open_accessibility_settings() { return nothing<Result<>>("open_accessibility_settings"); }

Result<std::vector<desktop::records::WindowInfo>> ScreenReading::window_geometry() {
  return nothing<Result<std::vector<desktop::records::WindowInfo>>>("window_geometry");
}

Result<AccessibilityObservations> ScreenReading::analyze_accessibility(
    const std::vector<desktop::records::Point>& probes, const core::geometry::Rect& capture, double image_width,
    double image_height) {
  (void)probes;
  (void)capture;
  (void)image_width;
  (void)image_height;
  // The image width and height are not used as divisors or checked here, so zero is accepted like
  // other values.
  return nothing<Result<AccessibilityObservations>>("analyze_accessibility");
}

}  // namespace quorbit::platform::null
