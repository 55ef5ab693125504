// The screenshot picks on X11: the region, the window and the region for text, each
// chosen on the selection overlay over a frozen frame of the screen (frame_picker.h). An
// open selection ends as cancelled when the program is asked to end.
//
// Threading: as platform::RegionPicker.
#pragma once

#include <memory>
#include <mutex>

#include "desktop/platform/region_picker.h"

namespace quorbit::platform::linux_platform {
class LinuxSession;
}

namespace quorbit::desktop::capture::x11 {

class FramePicker;

class SelectionPicker : public platform::RegionPicker {
 public:
  // The session's capture freezes the screen; the running application's loop shows the
  // overlay.
  explicit SelectionPicker(platform::linux_platform::LinuxSession& session);
  ~SelectionPicker() override;

  platform::Result<platform::Capture> capture_region() override;
  platform::Result<platform::Capture> capture_text_region() override;
  platform::Result<platform::Capture> capture_window(const window_shell::AppHandle& app) override;

 private:
  // The picks over the session's capture, made on first use; nothing while no display
  // can be opened.
  std::shared_ptr<FramePicker> picker();
  // Ends an open screenshot selection with Cancelled; main thread.
  void cancel_pick();

  platform::linux_platform::LinuxSession& session_;
  std::mutex picker_mutex_;
  std::shared_ptr<FramePicker> picker_;  // under picker_mutex_
};

}  // namespace quorbit::desktop::capture::x11
