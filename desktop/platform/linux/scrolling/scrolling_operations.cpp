// The Linux platform's scrolling-capture operations: each hands its call to the X11
// scrolling side (scrolling.h), made on first use. The shade panels are the scrolling
// capture's view (scroll_capture/x11/area_shade.h), which gives their ids.
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/scrolling/scrolling.h"

namespace quorbit::platform {

namespace {

PlatformError no_display() { return PlatformError::capture("The X display could not be opened."); }

}  // namespace

std::shared_ptr<x11::Scrolling> LinuxBackend::scrolling() {
  std::lock_guard lock(scrolling_mutex_);
  if (scrolling_) return scrolling_;
  auto backend = capture_backend();
  auto connection = x11::Connection::open();
  if (!backend || !connection) return nullptr;
  auto capture = std::make_unique<x11::ScreenCapture>(std::move(connection), backend->screen().own_windows(),
                                                      x11::window_scale, wait_clock());
  x11::Scrolling::Options options;
  options.clock = wait_clock();
  options.shade_windows = scroll_shade_windows_;
  options.at_end = [this](const ScrollingTarget& target) {
    const Point centre{target.area.x + target.area.width / 2, target.area.y + target.area.height / 2};
    return screen().scroll_end(target.pid, target.bounds, centre);
  };
  scrolling_ = std::make_shared<x11::Scrolling>(std::move(capture), std::move(options));
  return scrolling_;
}

Result<ScrollingTarget> LinuxBackend::scrolling_target(const Capture& selection, bool skip_own_windows) {
  auto side = scrolling();
  if (!side) return std::unexpected(no_display());
  return side->target(selection, skip_own_windows);
}

Result<RgbaImage> LinuxBackend::scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) {
  auto side = scrolling();
  if (!side) return std::unexpected(no_display());
  return side->frame(target, hide_own_windows);
}

Result<> LinuxBackend::scrolling_step(const ScrollingTarget& target, double distance) {
  auto side = scrolling();
  if (!side) return std::unexpected(no_display());
  return side->step(target, distance);
}

ScrollEnd LinuxBackend::scrolling_at_end(const ScrollingTarget& target) {
  auto side = scrolling();
  return side ? side->at_end(target) : ScrollEnd::unknown;
}

void LinuxBackend::set_scroll_shade_windows(std::function<std::vector<unsigned long>()> windows) {
  scroll_shade_windows_ = std::move(windows);
}

}  // namespace quorbit::platform
