// The X11 screenshot operations. See capture_backend.h.
#include "desktop/platform/linux/screenshots/capture_backend.h"

#include <unistd.h>

#include <cmath>

#include "desktop/platform/capture_png.h"

namespace quorbit::platform::x11 {

// Turns requests for a window, a display or a source snapshot into calls on the one screen capture
// it owns, whose connection, scale and list of our windows they share. Failures come back as
// errors, either a fixed sentence or the error of the step that failed, passed on unchanged. The
// voice display is the only grab encoded to PNG here; the others return what the screen capture
// gives them.
CaptureBackend::CaptureBackend(std::unique_ptr<ScreenCapture> capture) : capture_(std::move(capture)) {}

Result<std::pair<Capture, desktop::records::CaptureSource>> CaptureBackend::capture_window_at_pointer(bool exclude_own,
                                                                                                      double x,
                                                                                                      double y) {
  // NaN and infinity stand for no usable position and are refused before any window lookup.
  if (!std::isfinite(x) || !std::isfinite(y))
    return std::unexpected(PlatformError::capture(pointer_unavailable_sentence));
  auto& c = capture_->connection();
  std::vector<Window> skip;
  // The own-window list is an optional callback: the first call fetches it, the second runs it.
  if (exclude_own && capture_->own_windows()) skip = capture_->own_windows()();
  auto source = window_at(c, x, y, capture_->scale(), skip);
  // A second check by process id, for a window of ours that the skip list did not hold. The lookup
  // is not repeated for a window beneath it; the caller gets the no-window sentence.
  if (source && exclude_own && source->pid == getpid()) source.reset();
  if (!source) return std::unexpected(PlatformError::capture(no_window_sentence));
  auto shot = capture_->window(source->window_id);
  if (!shot) return std::unexpected(shot.error());
  return std::pair(std::move(*shot), std::move(*source));
}

Result<Capture> CaptureBackend::capture_full(bool exclude) { return capture_->main_display(exclude); }

Result<Capture> CaptureBackend::capture_voice_display(const VoiceDisplay& display, bool hide_own,
                                                      const std::vector<Window>& voice_overlay) {
  const double s = capture_->scale();
  bool unchanged = false;
  for (const auto& m : capture_->monitors())
    if (m.id == display.id && monitor_points(m, s) == display.bounds) unchanged = true;
  if (!unchanged) return std::unexpected(PlatformError::capture(display_changed_sentence));
  auto image = capture_->rgba_with_visibility(display.bounds, display.pixel_width, display.pixel_height, hide_own,
                                              voice_overlay);
  if (!image) return std::unexpected(image.error());
  auto png = encode_capture_png(*image);
  if (!png) return std::unexpected(png.error());
  return Capture{display.bounds, std::move(*png), nullptr, display.pixel_width, display.pixel_height};
}

desktop::records::SourceContext CaptureBackend::capture_source_snapshot(const core::geometry::Rect& area) {
  auto own = capture_->own_windows() ? capture_->own_windows()() : std::vector<Window>{};
  return snapshot(capture_->connection(), area, capture_->scale(), accessibility_enabled(), getpid(), own);
}

std::map<std::string, std::string> CaptureBackend::voice_source_icons(
    std::vector<desktop::records::CaptureSource> sources) {
  // Icons are written into the by-value copy, so the caller's sources stay as they were.
  fill_icons(capture_->connection(), sources);
  std::map<std::string, std::string> icons;
  for (const auto& source : sources)
    if (source.bundle_id && source.icon) icons.emplace(*source.bundle_id, *source.icon);
  return icons;
}

}  // namespace quorbit::platform::x11
