// The picks over a frozen frame. See frame_picker.h.
#include "desktop/capture/x11/frame_picker.h"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <utility>

namespace quorbit::desktop::capture::x11 {

FramePicker::FramePicker(std::shared_ptr<platform::x11::CaptureBackend> backend, PostToGtk post, GdkDisplay* display)
    : backend_(std::move(backend)), capture_(&backend_->screen()), post_(std::move(post)), display_(display) {}

FramePicker::~FramePicker() {
  // The overlay is a GTK window: it goes on the GTK thread.
  if (overlay_) post_([overlay = overlay_.release()] { delete overlay; });
}

SelectionOverlay& FramePicker::overlay() {
  if (!overlay_) overlay_ = std::make_unique<SelectionOverlay>(display_);
  return *overlay_;
}

void FramePicker::cancel_pick() {
  if (overlay_) overlay_->cancel();
}

platform::Result<Selection> FramePicker::run_pick(SelectionMode mode, platform::x11::FrozenScreen& frozen,
                                                  std::vector<PickableWindow> windows) {
  auto promise = std::make_shared<std::promise<platform::Result<Selection>>>();
  auto future = promise->get_future();
  auto shown = std::make_shared<std::promise<void>>();
  auto on_screen = shown->get_future();
  // A covered window's own pixels are read when the pointer first comes over it, on
  // the capture's connection, which this thread leaves alone while it waits.
  WindowPixels window_pixels;
  if (mode == SelectionMode::window)
    window_pixels = [this](Window client, platform::x11::PixelRect area) {
      return capture_->composited_frame(client, area);
    };
  const FrozenPixmaps pixmaps{frozen.picture(), frozen.dimmed(), frozen.width(), frozen.height()};
  // The overlay is made on first use, on the GTK thread, and kept for the next pick.
  post_([this, promise, shown, mode, pixmaps, windows = std::move(windows), scale = capture_->scale(),
         window_pixels = std::move(window_pixels)]() mutable {
    overlay().start(
        mode, pixmaps, std::move(windows), scale,
        [promise](platform::Result<Selection> result) { promise->set_value(std::move(result)); },
        std::move(window_pixels));
    shown->set_value();
  });
  // Only the posted closure keeps the promises now: when the loop drops it unrun, the
  // waits end instead of hanging.
  promise.reset();
  shown.reset();
  try {
    on_screen.get();
  } catch (const std::future_error&) {
  }
  // The overlay covers the screen: our windows that the freeze hid come back under it.
  frozen.restore_hidden();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::unexpected(platform::PlatformError::native("The native window operation was interrupted."));
  }
}

std::vector<PickableWindow> FramePicker::pickable_windows(bool own_hidden) {
  auto& c = capture_->connection();
  auto own = capture_->own_windows() ? capture_->own_windows()() : std::vector<Window>{};
  const pid_t self = getpid();
  std::vector<PickableWindow> out;
  std::vector<platform::x11::PixelRect>
      above;  // the frames in front of the window looked at, as the frozen frame shows them
  for (const auto& w : platform::x11::list_windows(c, 1)) {
    const platform::x11::PixelRect frame{int(w.bounds.x), int(w.bounds.y), std::uint32_t(w.bounds.width),
                                         std::uint32_t(w.bounds.height)};
    const bool ours = std::ranges::find(own, w.client) != own.end() || platform::x11::window_pid(c, w.client) == self;
    const bool invisible = w.alpha && !(*w.alpha > 0);
    if (!ours && !invisible && w.layer == 0 && !w.system_overlay)
      out.push_back({w.client, frame, uncovered_parts(frame, above)});
    if (!invisible && !(ours && own_hidden)) above.push_back(frame);
  }
  return out;
}

platform::Result<platform::Capture> FramePicker::capture_region(bool exclude) {
  auto frozen = capture_->freeze(exclude);
  if (!frozen) return std::unexpected(frozen.error());
  auto picked = run_pick(SelectionMode::region, **frozen, {});
  if (!picked) return std::unexpected(picked.error());
  const double s = capture_->scale();
  const core::geometry::Rect points{picked->pixels.x / s, picked->pixels.y / s, picked->pixels.width / s,
                                    picked->pixels.height / s};
  return capture_->area_of(**frozen, points);
}

platform::Result<platform::Capture> FramePicker::capture_window(bool hide_own) {
  auto frozen = capture_->freeze(hide_own);
  if (!frozen) return std::unexpected(frozen.error());
  auto picked = run_pick(SelectionMode::window, **frozen, pickable_windows(hide_own));
  if (!picked) return std::unexpected(picked.error());
  auto shot = capture_->window(*picked->window, frozen->get());
  if (shot) shot->window = static_cast<std::uint32_t>(*picked->window);
  return shot;
}

}  // namespace quorbit::desktop::capture::x11
