// The Linux platform's scrolling-capture operations: each hands its call to the X11
// scrolling side (scrolling.h), made on first use. The shade panels are the scrolling
// capture's view (scroll_capture/x11/area_shade.h), which gives their ids.
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screen_reading/screen_understanding.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/linux/scrolling/scrolling.h"
#include "desktop/platform/linux/scrolling/scrolling_backend.h"
#include "desktop/platform/linux/session/app_integration.h"

namespace quorbit::platform {

namespace {

PlatformError no_display() { return PlatformError::capture("The X display could not be opened."); }

}  // namespace

linux_platform::ScrollingBackend::ScrollingBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

std::shared_ptr<x11::Scrolling> linux_platform::ScrollingBackend::side() {
  std::lock_guard lock(mutex_);
  if (side_) return side_;
  auto backend = session_->capture_backend();
  auto connection = x11::Connection::open();
  if (!backend || !connection) return nullptr;
  auto capture = std::make_unique<x11::ScreenCapture>(std::move(connection), backend->screen().own_windows(),
                                                      x11::window_scale, session_->wait_clock());
  x11::Scrolling::Options options;
  options.clock = session_->wait_clock();
  options.shade_windows = session_->scroll_shade_windows();
  options.at_end = [session = session_](const ScrollingTarget& target) {
    const desktop::records::Point centre{target.area.x + target.area.width / 2, target.area.y + target.area.height / 2};
    return session->screen()->scroll_end(target.pid, target.bounds, centre);
  };
  side_ = std::make_shared<x11::Scrolling>(std::move(capture), std::move(options));
  return side_;
}

Result<ScrollingTarget> linux_platform::ScrollingBackend::scrolling_target(const Capture& selection,
                                                                           bool skip_own_windows) {
  auto side = this->side();
  if (!side) return std::unexpected(no_display());
  return side->target(selection, skip_own_windows);
}

Result<desktop::records::RgbaImage> linux_platform::ScrollingBackend::scrolling_frame(const ScrollingTarget& target,
                                                                                      bool hide_own_windows) {
  auto side = this->side();
  if (!side) return std::unexpected(no_display());
  return side->frame(target, hide_own_windows);
}

Result<> linux_platform::ScrollingBackend::scrolling_step(const ScrollingTarget& target, double distance) {
  auto side = this->side();
  if (!side) return std::unexpected(no_display());
  return side->step(target, distance);
}

ScrollEnd linux_platform::ScrollingBackend::scrolling_at_end(const ScrollingTarget& target) {
  auto side = this->side();
  return side ? side->at_end(target) : ScrollEnd::unknown;
}

bool linux_platform::ScrollingBackend::scrolling_automatic_available() { return linux_platform::xtest_available(); }

}  // namespace quorbit::platform
