// The shared state of video recording: the session status that the video window and
// the floating controls poll, the session generation, the recording helper's input,
// the two input tests of the recording setup, the exported copies and the tray mode.
// The helper's contract (job files, control and event lines) is core/video/helper.h;
// the options and the Status record are core/video/options.h.
//
// Session record (guarded by the session mutex):
//   status        the Status answered by video_status
//   generation    raised by every reset and every accepted start; work that outlives
//                 a command carries the generation it saw and does nothing once it moved
//   input         the running record helper's standard input (absent before the helper
//                 runs and after the session failed, was reset or the program ends)
//   microphone,   the input tests: start and last-poll instants, the test generation
//   camera        (raised by every stop), the test helper's input and exit flag
//   retired       exit flags of stopped tests whose helpers may still be exiting
//
// Phases: idle → countdown (video_start) → recording ⇄ paused (helper's status lines)
// → finalizing (stop, discard, or the helper ending by itself) → complete (published)
// | error (fail) | idle (discard, cancel, reset). countdown, recording, paused and
// finalizing are the active phases.
//
// Threading: every operation here takes the session mutex only for the change it
// makes and never across a wait, a window operation or a helper run; control lines are
// written with the mutex released (core::video::send_control). The exports table and
// the tray mode have mutexes of their own; the tray mutex is never taken while the
// session mutex is held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/time/time.h"
#include "core/video/helper.h"
#include "core/video/options.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/videos.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::video {

namespace cv = core::video;

enum class TestKind : std::uint8_t { microphone, camera };

// One input test's slot.
struct DeviceTest {
  std::optional<core::SteadyTime> started;    // absent: no test runs
  std::optional<core::SteadyTime> last_poll;  // last status poll that found it current
  std::uint64_t generation = 0;               // raised by every stop
  std::shared_ptr<std::atomic<bool>> exited;  // set by the monitor once its helper is reaped
  std::shared_ptr<cv::ControlInput> input;    // the helper's stdin; closing it asks it to stop
};

struct Session {
  cv::Status status;
  std::uint64_t generation = 0;
  std::shared_ptr<cv::ControlInput> input;
  DeviceTest microphone;
  DeviceTest camera;
  std::vector<std::shared_ptr<std::atomic<bool>>> retired;

  DeviceTest& test(TestKind kind) { return kind == TestKind::microphone ? microphone : camera; }
  bool active() const { return status.busy(); }
};

// The tray mode of a phase: 0 idle/complete/error, 1 countdown, 2 recording, 3 paused,
// 4 finalizing.
int tray_mode_of(std::string_view phase);

// The tray indicator of a status: "● 0:07" / "Ⅱ 12:30" with "Quorbit · Video recording",
// or no title with "Quorbit".
struct TrayIndicator {
  std::optional<std::string> title;
  std::string tooltip;
};
TrayIndicator tray_indicator(const cv::Status& status);

class VideoState : public ports::Videos,
                   public ports::RunningCapture<ports::CaptureKind::video>,
                   public ports::YieldingCapture<ports::CaptureKind::setup_meter> {
 public:
  using provides = window_shell::Offers<ports::Videos, ports::RunningCapture<ports::CaptureKind::video>,
                                        ports::YieldingCapture<ports::CaptureKind::setup_meter>>;

  // The clock times the input tests (30 s life, 3 s without a poll); tests pass a
  // manual one. It must outlive the state.
  explicit VideoState(core::Clock& clock = core::system_clock()) : clock_(&clock) {}

  std::unique_lock<std::mutex> lock() const { return std::unique_lock(session_mutex_); }
  // The session record; only with lock() held.
  Session& session() { return session_; }
  core::Clock& clock() const { return *clock_; }

  // True while a recording counts down, runs or finalises.
  bool is_active() const;
  bool running() const override { return is_active(); }
  // True when `generation` is the session's and the phase is active.
  bool current(std::uint64_t generation) const;
  // Whether the phase is recording or paused, and the session generation.
  std::pair<bool, std::uint64_t> voice_session() const override;
  int tray_mode() const override;
  cv::Status status_copy() const;

  // ---- on the locked session -----------------------------------------------------
  // Stops both tests, raises the generation, closes the input and starts a fresh
  // status (phase idle) that keeps the options.
  void reset_session(Session& s) const;
  void prepare_recording_setup(Session& s) const;  // reset unless a recording is active
  bool finish_session_capture(Session& s, std::uint64_t generation) const;
  bool complete_session(Session& s, std::uint64_t generation, core::json::Value result,
                        std::optional<std::string> reason) const;
  // Stops one kind's test: raises its generation, closes its input, retires its exit
  // flag and clears its status fields.
  void stop_test(Session& s, TestKind kind) const;
  void stop_tests(Session& s) const;
  // Begins a test in the idle or error phase for an input switched on in the options:
  // its new test generation, or "Finish recording before testing an input." / "Enable
  // the input before testing it.".
  std::expected<std::uint64_t, std::string> begin_test(Session& s, TestKind kind, core::SteadyTime now) const;
  // The test is still wanted: no recording, same generation, started < 30 s and last
  // polled < 3 s ago (whole seconds).
  bool test_is_current(const Session& s, TestKind kind, std::uint64_t generation, core::SteadyTime now) const;
  // The heartbeat of video_status: refreshes current tests while the window is visible
  // and stops the others (all of them while it is hidden).
  void keep_tests_alive(Session& s, bool window_visible, core::SteadyTime now) const;

  // ---- taking the lock themselves -------------------------------------------------
  void stop_setup_tests();
  void stop_meter();
  void yield() override { stop_meter(); }  // a capture takes the microphone from the setup meter

  // ---- what other features ask of the video recording (ports/): video.h --------------
  std::expected<void, std::string> control_session(const window_shell::AppHandle& app, std::string_view action,
                                                   std::optional<bool> muted,
                                                   std::optional<std::uint64_t> voice_generation) override;
  std::expected<void, std::string> control_for_session(const window_shell::AppHandle& app, std::uint64_t generation,
                                                       std::string_view action) override;
  std::expected<core::json::Value, std::string> open(const window_shell::AppHandle& app,
                                                     const std::optional<std::string>& id) override;
  std::expected<void, std::string> open_for_voice(const window_shell::AppHandle& app,
                                                  const cv::Options& options) override;

  // ---- exported copies (own mutex) -----------------------------------------------------
  void add_export(const std::string& id, core::json::Value saved);
  std::optional<core::json::Value> find_export(const std::string& id) const;

  // ---- tray mode last applied to the menu (own mutex) ----------------------------------
  int applied_tray_mode() const;
  void set_applied_tray_mode(int mode);

 private:
  core::Clock* clock_;
  mutable std::mutex session_mutex_;  // guards session_
  Session session_;
  mutable std::mutex exports_mutex_;  // guards exports_
  std::map<std::string, core::json::Value> exports_;
  mutable std::mutex tray_mutex_;  // guards applied_tray_mode_
  int applied_tray_mode_ = 0;
};

}  // namespace quorbit::desktop::video
