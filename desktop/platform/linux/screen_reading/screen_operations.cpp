// The Linux platform's screen-understanding operations: each hands its call to the
// screen-understanding object (screen_understanding.h), made on first use.
#include <thread>

#include "desktop/platform/linux/image_analysis/image_analysis_backend.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screen_reading/screen_reading_backend.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/screen_reading/x11_window_facts.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

// Forwards the calls of two backends, screen reading and image analysis, to the screen
// understanding of the LinuxSession they share. Each method asks the session for screen() anew
// instead of keeping the object, and passes results and errors back unchanged. The only step added
// here is in voice_source_context, which takes a window snapshot before it asks for enrichment.
linux_platform::ScreenReadingBackend::ScreenReadingBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

linux_platform::ImageAnalysisBackend::ImageAnalysisBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

// Two areas play different parts: snapshot_area chooses the windows that are collected,
// captured_area is what the enrichment works with. The app handle has no influence on the result.
desktop::records::SourceContext linux_platform::ScreenReadingBackend::voice_source_context(
    const desktop::window_shell::AppHandle& app, const core::geometry::Rect& snapshot_area,
    const core::geometry::Rect& captured_area) {
  (void)app;
  return session_->screen()->enrich_capture_sources(capture_source_snapshot(snapshot_area), captured_area);
}

desktop::records::SourceContext linux_platform::ScreenReadingBackend::enrich_capture_sources(
    desktop::records::SourceContext context, const core::geometry::Rect& captured_area) {
  // The context is handed over by move at each step, so the caller gets its enriched form only
  // through the return value.
  return session_->screen()->enrich_capture_sources(std::move(context), captured_area);
}

desktop::records::SourceContext linux_platform::ScreenReadingBackend::enrich_capture_sources_after_preview(
    desktop::records::SourceContext context, const core::geometry::Rect& captured_area) {
  return session_->screen()->enrich_capture_sources_after_preview(std::move(context), captured_area);
}

Result<> linux_platform::ImageAnalysisBackend::prepare_text_recognition() {
  return session_->screen()->prepare_text_recognition();
}

Result<> linux_platform::ScreenReadingBackend::open_accessibility_settings() {
  return session_->screen()->open_accessibility_settings();
}

Result<std::string> linux_platform::ImageAnalysisBackend::recognize_text(std::string_view png) {
  return session_->screen()->recognize_text(png);
}

Result<ImageObservations> linux_platform::ImageAnalysisBackend::classify_image(std::string_view png) {
  // Ends in the unsupported error for any input; the bytes are not looked at.
  return session_->screen()->classify_image(png);
}

Result<std::vector<desktop::records::WindowInfo>> linux_platform::ScreenReadingBackend::window_geometry() {
  return session_->screen()->window_geometry();
}

Result<core::grounding::VisionObservations> linux_platform::ImageAnalysisBackend::analyze_image(std::string_view png) {
  return session_->screen()->analyze_image(png);
}

std::pair<double, double> linux_platform::ImageAnalysisBackend::measure_text(std::string_view text, double font_size) {
  // Returns a bare pair, not a Result, so a caller has no error to check here.
  return session_->screen()->measure_text(text, font_size);
}

Result<std::vector<core::grounding::GroundingCandidate>> linux_platform::ImageAnalysisBackend::salient_objects(
    std::string_view png, const core::geometry::Rect& image) {
  // The rectangle called image is passed on as the region to search, in pixels of the PNG. It
  // limits the search and does not describe the whole picture.
  return session_->screen()->salient_objects(png, image);
}

Result<AccessibilityObservations> linux_platform::ScreenReadingBackend::analyze_accessibility(
    const std::vector<desktop::records::Point>& probes, const core::geometry::Rect& capture, double image_width,
    double image_height) {
  return session_->screen()->analyze_accessibility(probes, capture, image_width, image_height);
}

}  // namespace quorbit::platform
