// What the Linux backends share, and nothing more: the running application (whose main
// loop takes the work a backend hands it), the X11 capture connection, and which of our
// windows captures leave out. The composition root (desktop/app/linux_platform.h) makes
// one and gives it to each kind's backend and to the features' native views; each
// backend keeps its own state.
//
// Threading: any thread; on_exit_request, keep_out_of_voice_captures and
// set_scroll_shade_windows only while the platform is made, before the first operation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

namespace x11 {
class CaptureBackend;
}

namespace linux_screen {
class ScreenUnderstanding;
}

namespace linux_platform {

class LinuxSession {
 public:
  LinuxSession();
  // Work still waiting for a loop that never came is answered as refused.
  ~LinuxSession();
  LinuxSession(const LinuxSession&) = delete;
  LinuxSession& operator=(const LinuxSession&) = delete;

  // The run, as the Session kind is told of it: the application from its ready event to
  // its exit, and the views' work for an exit request (an open selection ends cancelled).
  void run_event(const desktop::window_shell::AppHandle& app, const desktop::window_shell::RunEvent& event);
  void on_exit_request(std::function<void()> work);
  // The application from its ready event to its exit, for the operations whose interface
  // gives no handle.
  std::optional<desktop::window_shell::AppHandle> running_app();
  // Runs job on the main loop: once the loop is given, a job handed earlier waiting for
  // it; false when the loop has ended, or when GTK's own thread asks before the loop is
  // given (it would wait on itself). The function stays usable after this session goes.
  std::function<bool(std::function<void()>)> main_loop();
  // The running application's clock (desktop/window_shell/clock.h), else the system clock.
  std::shared_ptr<core::Clock> wait_clock();

  // The X11 capture back end with its own X connection, made on first use; nothing while
  // no display can be opened. The screenshots, the window list and the views that freeze
  // or grab the screen share it.
  std::shared_ptr<x11::CaptureBackend> capture_backend();
  // Whether our windows are to be kept out of captures now (the Windows kind sets it);
  // read by the X11 capture, which hides them around its grabs.
  bool capture_exclusion() const { return capture_excluded_.load(std::memory_order_acquire); }
  void set_capture_exclusion(bool excluded) { capture_excluded_.store(excluded, std::memory_order_release); }
  // The setting that keeps our windows out of window, voice and picker captures.
  static Result<bool> hide_windows_setting(const desktop::window_shell::AppHandle& app);

  // Accessibility and vision over the screen (screen_understanding.h), made on the first
  // call so start-up starts no threads for it; in a process with GTK's main loop its
  // thread owns libatspi from the first job on.
  std::shared_ptr<linux_screen::ScreenUnderstanding> screen();

  // The windows a view shows over the screen during a voice take (the HUD's, by X id),
  // asked on the main thread and left out of every voice capture, whatever the setting.
  void keep_out_of_voice_captures(std::function<std::vector<unsigned long>()> windows);
  std::vector<unsigned long> voice_capture_exclusions() const;
  // The scroll shade's panels (their view gives them), left out of every scrolling frame
  // and window list; read on the scrolling side's worker thread.
  void set_scroll_shade_windows(std::function<std::vector<unsigned long>()> windows);
  std::function<std::vector<unsigned long>()> scroll_shade_windows() const { return scroll_shade_windows_; }

 private:
  struct RunningApp;
  std::shared_ptr<RunningApp> app_;
  std::vector<std::function<void()>> exit_requests_;  // given before the run, read on the main thread

  std::mutex capture_mutex_;
  std::shared_ptr<x11::CaptureBackend> capture_backend_;  // under capture_mutex_
  std::atomic<bool> capture_excluded_{false};
  std::function<std::vector<unsigned long>()> voice_capture_exclusions_;  // given before the run
  std::function<std::vector<unsigned long>()> scroll_shade_windows_;      // given before the run

  std::once_flag screen_once_;
  std::shared_ptr<linux_screen::ScreenUnderstanding> screen_;
};

}  // namespace linux_platform
}  // namespace quorbit::platform
