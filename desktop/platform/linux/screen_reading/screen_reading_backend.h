// Reading the screen on Linux: the windows under a capture (the session's X11 capture),
// their accessibility enrichment and hit tests over AT-SPI (the session's screen
// understanding, screen_understanding.h).
//
// Threading: any thread.
#pragma once

#include <memory>

#include "desktop/platform/screen_reading.h"

namespace quorbit::platform::linux_platform {

// Declares the screen reading side of the Linux platform as an implementation of the ScreenReading
// interface. Its one piece of state is a shared LinuxSession, through which the calls reach the
// session's screen understanding. A capture usually flows from a window snapshot to an enriched
// source context, while window geometry and accessibility analysis stand on their own. The forward
// declaration is enough here because only a shared_ptr to the session is held.
class LinuxSession;

class ScreenReadingBackend final : public ScreenReading {
 public:
  explicit ScreenReadingBackend(std::shared_ptr<LinuxSession> session);

  desktop::records::SourceContext capture_source_snapshot(const core::geometry::Rect& area) override;
  std::map<std::string, std::string> voice_source_icons(
      const std::vector<desktop::records::CaptureSource>& sources) override;
  desktop::records::SourceContext voice_source_context(const desktop::window_shell::AppHandle& app,
                                                       const core::geometry::Rect& snapshot_area,
                                                       const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext enrich_capture_sources(desktop::records::SourceContext context,
                                                         const core::geometry::Rect& captured_area) override;
  desktop::records::SourceContext enrich_capture_sources_after_preview(
      desktop::records::SourceContext context, const core::geometry::Rect& captured_area) override;
  Result<> open_accessibility_settings() override;
  Result<std::vector<desktop::records::WindowInfo>> window_geometry() override;
  Result<AccessibilityObservations> analyze_accessibility(const std::vector<desktop::records::Point>& probes,
                                                          const core::geometry::Rect& capture, double image_width,
                                                          double image_height) override;

 private:
  // Shared ownership keeps the session alive for as long as this backend exists, even if its other
  // holders let go first.
  std::shared_ptr<LinuxSession> session_;
};

}  // namespace quorbit::platform::linux_platform
