// The X11 screenshot operations. See capture_backend.h.
#include "desktop/platform/linux/capture_backend.h"

#include <unistd.h>

#include <cmath>
#include <future>

#include "desktop/platform/capture_png.h"

namespace quorbit::platform::x11 {

// Runs blocking screenshot operations over one X connection. The interactive ones freeze the root
// window, show that frame in an overlay on the GTK thread, wait for the pick, then cut or look up
// the result with the same frame, so the user gets what was on screen when the capture began. The
// others read the screen without an overlay. Picks come back in root pixels, while the areas given
// to the capture are in points, that is pixels divided by the scale.
CaptureBackend::CaptureBackend(std::unique_ptr<ScreenCapture> capture, PostToGtk post, GdkDisplay* display)
    : capture_(std::move(capture)), post_(std::move(post)), display_(display) {}

CaptureBackend::~CaptureBackend() {
  // The overlay is a GTK window: it goes on the GTK thread.
  if (overlay_) post_([overlay = overlay_.release()] { delete overlay; });
}

SelectionOverlay& CaptureBackend::overlay() {
  if (!overlay_) overlay_ = std::make_unique<SelectionOverlay>(display_);
  return *overlay_;
}

// Does nothing before the first pick, when no overlay has been made yet.
void CaptureBackend::cancel_pick() {
  if (overlay_) overlay_->cancel();
}

// Blocks until the overlay reports. On the GTK thread it would wait for a closure that same thread
// has yet to run.
Result<Selection> CaptureBackend::run_pick(SelectionMode mode, std::shared_ptr<const BgrxFrame> frame,
                                           std::vector<PickableWindow> windows) {
  // Shared because the overlay's completion callback needs the promise after the posted closure
  // has finished.
  auto promise = std::make_shared<std::promise<Result<Selection>>>();
  auto future = promise->get_future();
  // A covered window's own pixels are read when the pointer first comes over it, on
  // the capture's connection, which this thread leaves alone while it waits.
  WindowPixels window_pixels;
  if (mode == SelectionMode::window)
    window_pixels = [this](Window client, PixelRect area) { return capture_->composited_frame(client, area); };
  // The overlay is made on first use, on the GTK thread, and kept for the next pick.
  post_([this, promise, mode, frame = std::move(frame), windows = std::move(windows), scale = capture_->scale(),
         window_pixels = std::move(window_pixels)]() mutable {
    overlay().start(
        mode, std::move(frame), std::move(windows), scale,
        [promise](Result<Selection> result) { promise->set_value(std::move(result)); }, std::move(window_pixels));
  });
  // Only the posted closure keeps the promise now: when the loop drops it unrun, the
  // wait ends instead of hanging.
  promise.reset();
  // When the last owner of the promise goes without setting a value, get() throws broken_promise,
  // which becomes an ordinary error here.
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(PlatformError::native("The native window operation was interrupted."));
  }
}

// Walks the windows from front to back, collecting the frames already passed, so each pickable
// window is offered only where nothing in front covers it. With A at x 0 to 100 before B at 0 to
// 200, both equally high, B keeps 100 to 200.
std::vector<PickableWindow> CaptureBackend::pickable_windows(bool own_hidden) {
  auto& c = capture_->connection();
  auto own = capture_->own_windows() ? capture_->own_windows()() : std::vector<Window>{};
  const pid_t self = getpid();
  std::vector<PickableWindow> out;
  std::vector<PixelRect> above;  // the frames in front of the window looked at, as the frozen frame shows them
  for (const auto& w : list_windows(c, 1)) {
    const PixelRect frame{int(w.bounds.x), int(w.bounds.y), std::uint32_t(w.bounds.width),
                          std::uint32_t(w.bounds.height)};
    // Either test is enough: the listed ids, or a window whose process is this one.
    const bool ours = std::ranges::find(own, w.client) != own.end() || window_pid(c, w.client) == self;
    // A window without an alpha value counts as visible.
    const bool invisible = w.alpha && !(*w.alpha > 0);
    if (!ours && !invisible && w.layer == 0 && !w.system_overlay)
      out.push_back({w.client, frame, uncovered_parts(frame, above)});
    // Windows that cannot be picked, such as those on other layers, still cover what lies behind
    // them. Ours do too, unless they were left out of the frozen frame.
    if (!invisible && !(ours && own_hidden)) above.push_back(frame);
  }
  return out;
}

Result<Capture> CaptureBackend::capture_region(bool exclude) {
  auto frame = capture_->whole_root(exclude);
  if (!frame) return std::unexpected(frame.error());
  auto shared = std::make_shared<const BgrxFrame>(std::move(*frame));
  auto picked = run_pick(SelectionMode::region, shared, {});
  if (!picked) return std::unexpected(picked.error());
  const double s = capture_->scale();
  // At scale 2, a pick starting at pixel 300 and 200 wide becomes point 150 and 100 wide.
  const Rect points{picked->pixels.x / s, picked->pixels.y / s, picked->pixels.width / s, picked->pixels.height / s};
  return capture_->area_of_frame(*shared, points);
}

Result<Capture> CaptureBackend::capture_window(bool hide_own) {
  auto frame = capture_->whole_root(hide_own);
  if (!frame) return std::unexpected(frame.error());
  auto shared = std::make_shared<const BgrxFrame>(std::move(*frame));
  // The same `hide_own` goes to the frame and to the list, so the parts offered match what the
  // frame shows.
  auto picked = run_pick(SelectionMode::window, shared, pickable_windows(hide_own));
  if (!picked) return std::unexpected(picked.error());
  // The frozen frame goes along as the other source of pixels beside the window's composite
  // pixmap.
  auto shot = capture_->window(*picked->window, shared.get());
  if (shot) shot->window = static_cast<std::uint32_t>(*picked->window);
  return shot;
}

Result<std::pair<Capture, CaptureSource>> CaptureBackend::capture_window_at_pointer(bool exclude_own, double x,
                                                                                    double y) {
  // NaN or infinity names no place on the screen, so it is refused before any window lookup.
  if (!std::isfinite(x) || !std::isfinite(y))
    return std::unexpected(PlatformError::capture(pointer_unavailable_sentence));
  auto& c = capture_->connection();
  std::vector<Window> skip;
  if (exclude_own && capture_->own_windows()) skip = capture_->own_windows()();
  auto source = window_at(c, x, y, capture_->scale(), skip);
  // `skip` holds only the listed ids. If another window of this process is still the one found,
  // the answer is no window, not the one behind it.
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
  // Both the id and the bounds must match: a display moved from x 0 to 1920 keeps its id but no
  // longer holds the area the user circled. Exact comparison works for bounds that monitor_points
  // made at the same scale, as display_at does.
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

SourceContext CaptureBackend::capture_source_snapshot(const Rect& area) {
  auto own = capture_->own_windows() ? capture_->own_windows()() : std::vector<Window>{};
  return snapshot(capture_->connection(), area, capture_->scale(), accessibility_enabled(), getpid(), own);
}

// Takes the sources by value because fill_icons writes the icons into them.
std::map<std::string, std::string> CaptureBackend::voice_source_icons(std::vector<CaptureSource> sources) {
  fill_icons(capture_->connection(), sources);
  std::map<std::string, std::string> icons;
  // Sources without an id or an icon are left out. For two sources of one application, emplace
  // keeps the first icon.
  for (const auto& source : sources)
    if (source.bundle_id && source.icon) icons.emplace(*source.bundle_id, *source.icon);
  return icons;
}

}  // namespace quorbit::platform::x11
