// The screenshot picks on X11. See selection_picker.h.
#include "desktop/capture/x11/selection_picker.h"

#include <functional>
#include <utility>

#include "desktop/capture/x11/frame_picker.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::desktop::capture::x11 {

namespace {

platform::PlatformError no_display() { return platform::PlatformError::capture("The X display could not be opened."); }

}  // namespace

SelectionPicker::SelectionPicker(platform::linux_platform::LinuxSession& session) : session_(session) {
  // A screenshot selection open when the program is asked to end ends as cancelled.
  session_.on_exit_request([this] { cancel_pick(); });
}

SelectionPicker::~SelectionPicker() = default;

std::shared_ptr<FramePicker> SelectionPicker::picker() {
  std::lock_guard lock(picker_mutex_);
  if (picker_) return picker_;
  auto capture = session_.capture_backend();
  if (!capture) return nullptr;
  auto post = [&session = session_](std::function<void()> work) {
    // Without the application (before it is ready, after it ends) the work is dropped,
    // which the waiting capture reads as an interruption.
    if (auto app = session.running_app())
      platform::post_to_main(*app, [work = std::move(work)](platform::MainThreadToken) { work(); });
  };
  picker_ = std::make_shared<FramePicker>(std::move(capture), std::move(post));
  return picker_;
}

void SelectionPicker::cancel_pick() {
  std::shared_ptr<FramePicker> picker;
  {
    std::lock_guard lock(picker_mutex_);
    picker = picker_;
  }
  if (picker) picker->cancel_pick();
}

platform::Result<platform::Capture> SelectionPicker::capture_region() {
  auto picker = this->picker();
  if (!picker) return std::unexpected(no_display());
  return picker->capture_region(session_.capture_exclusion());
}

platform::Result<platform::Capture> SelectionPicker::capture_text_region() { return capture_region(); }

platform::Result<platform::Capture> SelectionPicker::capture_window(const window_shell::AppHandle& app) {
  auto hide = platform::linux_platform::LinuxSession::hide_windows_setting(app);
  if (!hide) return std::unexpected(hide.error());
  auto picker = this->picker();
  if (!picker) return std::unexpected(no_display());
  return picker->capture_window(*hide);
}

}  // namespace quorbit::desktop::capture::x11
