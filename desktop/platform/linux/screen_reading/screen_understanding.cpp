// The Linux screen-understanding operations; see screen_understanding.h.
#include "desktop/platform/linux/screen_reading/screen_understanding.h"

#include <unistd.h>

#include "desktop/platform/linux/screen_reading/vision/text_measure.h"

namespace quorbit::platform::linux_screen {

namespace {

// Spreads the screen operations over three helpers: the AT-SPI reader for enrichment, hit tests
// and scroll bars, the image analysis for PNG work, and the window list for geometry. Most methods
// only pass their arguments on; window_geometry does its own filtering, with this limit applied to
// width and height separately. The window list is shared with the reader, so both see the same
// source.
constexpr double kSmallestWindow = 40;  // points; smaller windows are tool tips, handles and the like

}  // namespace

// The order of the members matters: windows_ is declared before reader_, so it copies the pointer
// before the reader's options move it away. The other way round, windows_ would be left null and
// window_geometry would fail on every call.
ScreenUnderstanding::ScreenUnderstanding(std::shared_ptr<atspi::WindowFacts> windows,
                                         std::function<bool(std::function<void()>)> owner)
    : windows_(windows),
      reader_({.windows = std::move(windows), .owner = std::move(owner)}),
      images_(vision::TextRecognizer::shared()) {}

desktop::records::SourceContext ScreenUnderstanding::enrich_capture_sources(desktop::records::SourceContext context,
                                                                            const core::geometry::Rect& captured_area) {
  // The last argument is the only difference from the variant that runs after the preview, which
  // passes true.
  return reader_.enrich(std::move(context), captured_area, false);
}

desktop::records::SourceContext ScreenUnderstanding::enrich_capture_sources_after_preview(
    desktop::records::SourceContext context, const core::geometry::Rect& captured_area) {
  return reader_.enrich(std::move(context), captured_area, true);
}

Result<> ScreenUnderstanding::prepare_text_recognition() { return images_.prepare_text_recognition(); }

Result<> ScreenUnderstanding::open_accessibility_settings() { return atspi::open_accessibility_settings(); }

Result<std::string> ScreenUnderstanding::recognize_text(std::string_view png) { return images_.recognize_text(png); }

Result<ImageObservations> ScreenUnderstanding::classify_image(std::string_view png) {
  return vision::classify_image(png);
}

Result<std::vector<desktop::records::WindowInfo>> ScreenUnderstanding::window_geometry() {
  // No window source is an error, while a source that lists nothing gives a successful, empty
  // result.
  if (!windows_) return std::unexpected(PlatformError::analysis("The window server did not return a window list."));
  std::vector<desktop::records::WindowInfo> out;
  const auto own = static_cast<std::int32_t>(getpid());
  for (const auto& w : windows_->windows()) {
    // The comparison is strict, so a 40 x 40 window stays and a 39 x 300 one goes. The process id
    // check keeps our own windows out.
    if (w.pid == own || w.frame.width < kSmallestWindow || w.frame.height < kSmallestWindow) continue;
    // The order of the source list is kept. An empty owner becomes "?", but an empty title stays
    // empty.
    out.push_back({w.owner.empty() ? "?" : w.owner, w.title, w.frame});
  }
  return out;
}

Result<core::grounding::VisionObservations> ScreenUnderstanding::analyze_image(std::string_view png) {
  return images_.analyze_image(png);
}

std::pair<double, double> ScreenUnderstanding::measure_text(std::string_view text, double font_size) {
  return vision::measure_text(text, font_size);
}

Result<std::vector<core::grounding::GroundingCandidate>> ScreenUnderstanding::salient_objects(
    std::string_view png, const core::geometry::Rect& region) {
  return images_.salient_objects(png, region);
}

Result<AccessibilityObservations> ScreenUnderstanding::analyze_accessibility(
    const std::vector<desktop::records::Point>& probes, const core::geometry::Rect& capture, double image_width,
    double image_height) {
  return reader_.analyze(probes, capture, image_width, image_height);
}

ScrollEnd ScreenUnderstanding::scroll_end(std::int32_t pid, const core::geometry::Rect& window,
                                          const desktop::records::Point& point) {
  return reader_.scroll_end(pid, window, point);
}

}  // namespace quorbit::platform::linux_screen
