// Scrolling capture on X11: the target window, its frames, XTest steps and the AT-SPI end
// check, through the X11 scrolling side (scrolling.h) made on first use with its own X
// connection. The scroll shade's panels, which the session names, are left out of every
// frame.
//
// Threading: any thread.
#pragma once

#include <memory>
#include <mutex>

#include "desktop/platform/scrolling.h"

namespace quorbit::platform {
namespace x11 {
class Scrolling;
}

namespace linux_platform {

class LinuxSession;

class ScrollingBackend final : public Scrolling {
 public:
  explicit ScrollingBackend(std::shared_ptr<LinuxSession> session);

  Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) override;
  Result<desktop::records::RgbaImage> scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) override;
  Result<> scrolling_step(const ScrollingTarget& target, double distance) override;
  // XTest answers on this display.
  bool scrolling_automatic_available() override;
  ScrollEnd scrolling_at_end(const ScrollingTarget& target) override;

 private:
  // The scrolling side, made on first use; nothing while no display can be opened.
  std::shared_ptr<x11::Scrolling> side();

  std::shared_ptr<LinuxSession> session_;
  std::mutex mutex_;
  std::shared_ptr<x11::Scrolling> side_;  // under mutex_
};

}  // namespace linux_platform
}  // namespace quorbit::platform
