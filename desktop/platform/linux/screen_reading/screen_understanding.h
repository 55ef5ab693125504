// The Linux bodies of the platform's screen-understanding operations, in one object the
// Linux platform forwards to: capture-source enrichment, the accessibility hit test and
// switch (AT-SPI), text recognition, image analysis and saliency (Tesseract, OpenCV),
// text measuring (Pango) and the window geometry.
//
// Thread-safe; every operation blocks (recognition for up to a second or two, AT-SPI
// for up to 1.4 s): call from blocking work, never from the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::linux_screen {

class ScreenUnderstanding {
 public:
  // windows: the display's window list (null without a display); owner: the thread that
  // owns libatspi (atspi::Reader::Options::owner).
  explicit ScreenUnderstanding(std::shared_ptr<atspi::WindowFacts> windows,
                               std::function<bool(std::function<void()>)> owner = {});

  desktop::records::SourceContext enrich_capture_sources(desktop::records::SourceContext context,
                                                         const core::geometry::Rect& captured_area);
  desktop::records::SourceContext enrich_capture_sources_after_preview(desktop::records::SourceContext context,
                                                                       const core::geometry::Rect& captured_area);
  Result<> prepare_text_recognition();
  Result<> open_accessibility_settings();
  Result<std::string> recognize_text(std::string_view png);
  Result<ImageObservations> classify_image(std::string_view png);
  // Other applications' windows of at least 40 x 40 points, front to back.
  Result<std::vector<desktop::records::WindowInfo>> window_geometry();
  Result<core::grounding::VisionObservations> analyze_image(std::string_view png);
  std::pair<double, double> measure_text(std::string_view text, double font_size);
  Result<std::vector<core::grounding::GroundingCandidate>> salient_objects(std::string_view png,
                                                                           const core::geometry::Rect& region);
  Result<AccessibilityObservations> analyze_accessibility(const std::vector<desktop::records::Point>& probes,
                                                          const core::geometry::Rect& capture, double image_width,
                                                          double image_height);
  // The scroll bar question of scrolling capture (atspi::Reader::scroll_end).
  ScrollEnd scroll_end(std::int32_t pid, const core::geometry::Rect& window, const desktop::records::Point& point);
  // The AT-SPI worker, shared with the text fields of dictation.
  atspi::Reader& reader() { return reader_; }

 private:
  std::shared_ptr<atspi::WindowFacts> windows_;
  atspi::Reader reader_;
  vision::ImageAnalysis images_;
};

}  // namespace quorbit::platform::linux_screen
