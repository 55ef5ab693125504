// The shared state of video recording. See state.h.
#include "desktop/video/state.h"

#include <fmt/format.h>

#include "desktop/video/video.h"

namespace quorbit::desktop::video {

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// Whole seconds from `since` to `now` (0 when `now` is earlier).
std::int64_t whole_seconds(core::SteadyTime since, core::SteadyTime now) {
  if (now < since) return 0;
  // Fractions are cut off, so 2.9 seconds count as 2. The limits in test_is_current build on this.
  return duration_cast<seconds>(now - since).count();
}

// 65.9 seconds become 65 and print as "1:05". Minutes never roll over into hours, so 3600 gives
// "60:00", and a negative value gives "0:00".
std::string clock_text(double elapsed) {
  auto total = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  return fmt::format("{}:{:02}", total / 60, total % 60);
}

}  // namespace

// Phases not listed, such as idle, complete and error, share mode 0.
int tray_mode_of(std::string_view phase) {
  if (phase == "countdown") return 1;
  if (phase == "recording") return 2;
  if (phase == "paused") return 3;
  if (phase == "finalizing") return 4;
  return 0;
}

// Paused differs from the running phases only in its mark. Outside these four phases there is no
// text beside the icon, just the plain tooltip.
TrayIndicator tray_indicator(const cv::Status& status) {
  const auto& phase = status.phase;
  if (phase == "countdown" || phase == "recording" || phase == "finalizing")
    return {"● " + clock_text(status.elapsedSeconds), "Quorbit · Video recording"};
  if (phase == "paused") return {"Ⅱ " + clock_text(status.elapsedSeconds), "Quorbit · Video recording"};
  return {std::nullopt, "Quorbit"};
}

bool VideoState::is_active() const {
  auto held = lock();
  return session_.active();
}

// True only at the moment of asking, because the lock is gone on return. Code that goes on to
// change the session must compare the generation again under its own lock.
bool VideoState::current(std::uint64_t generation) const {
  auto held = lock();
  return session_.generation == generation && session_.active();
}

// Phase and generation are read under one lock, so the number surely belongs to the session that
// was recording or paused.
std::pair<bool, std::uint64_t> VideoState::voice_session() const {
  auto held = lock();
  const auto& phase = session_.status.phase;
  return {phase == "recording" || phase == "paused", session_.generation};
}

int VideoState::tray_mode() const {
  auto held = lock();
  return tray_mode_of(session_.status.phase);
}

cv::Status VideoState::status_copy() const {
  auto held = lock();
  return session_.status;
}

// Like the other methods that take a Session, this does not lock: the caller must hold the state
// lock across its check and the change. Raising the generation makes a task of the old session
// stale.
void VideoState::reset_session(Session& s) const {
  stop_tests(s);
  ++s.generation;
  if (s.input) s.input->close();
  s.input.reset();
  cv::Status fresh;
  // Moved out before the status is replaced, since the options are the one part of it that
  // outlives a reset.
  fresh.options = std::move(s.status.options);
  s.status = std::move(fresh);
}

// Does nothing while a session is active, so opening the setup cannot disturb a running recording.
void VideoState::prepare_recording_setup(Session& s) const {
  if (!s.active()) reset_session(s);
}

bool VideoState::finish_session_capture(Session& s, std::uint64_t generation) const {
  if (s.generation != generation || !s.active()) return false;
  s.status.phase = "finalizing";
  return true;
}

// Accepts only a session that finish_session_capture has put into finalizing under the same
// generation. In any other case the status stays untouched and the result is dropped.
bool VideoState::complete_session(Session& s, std::uint64_t generation, core::json::Value result,
                                  std::optional<std::string> reason) const {
  if (s.generation != generation || s.status.phase != "finalizing") return false;
  s.status.phase = "complete";
  s.status.result = std::move(result);
  s.status.reason = std::move(reason);
  s.status.microphoneLevel = 0;
  return true;
}

// Also fine when no test is running. The test's own generation, separate from the session's, rises
// in any case, so a reader of the stopped test finds its number out of date.
void VideoState::stop_test(Session& s, TestKind kind) const {
  auto& test = s.test(kind);
  ++test.generation;
  if (test.input) test.input->close();
  test.input.reset();
  test.started.reset();
  test.last_poll.reset();
  // The helper may still be ending. Its exit handle is kept in the retired list, so the slot can
  // take a new test without losing track of the old one.
  if (test.exited) s.retired.push_back(std::move(test.exited));
  test.exited.reset();
  if (kind == TestKind::camera) {
    s.status.cameraTesting = false;
    s.status.cameraPreview.reset();
  } else {
    s.status.microphoneTesting = false;
    s.status.microphoneLevel = 0;
  }
}

void VideoState::stop_tests(Session& s) const {
  stop_test(s, TestKind::microphone);
  stop_test(s, TestKind::camera);
}

std::expected<std::uint64_t, std::string> VideoState::begin_test(Session& s, TestKind kind,
                                                                 core::SteadyTime now) const {
  if (s.status.phase != "idle" && s.status.phase != "error")
    return std::unexpected(std::string("Finish recording before testing an input."));
  bool enabled = kind == TestKind::microphone ? s.status.options.microphone : s.status.options.webcam;
  if (!enabled) return std::unexpected(std::string("Enable the input before testing it."));
  // Must come before the fields below are set, because it clears them. It also raises the
  // generation: after 4, the new test gets 5, and that is the number returned.
  stop_test(s, kind);
  auto& test = s.test(kind);
  test.started = now;
  // Counts as a first poll, which gives the window time to send its own before the limit runs out.
  test.last_poll = now;
  (kind == TestKind::microphone ? s.status.microphoneTesting : s.status.cameraTesting) = true;
  s.status.error.reset();
  return test.generation;
}

bool VideoState::test_is_current(const Session& s, TestKind kind, std::uint64_t generation,
                                 core::SteadyTime now) const {
  const auto& test = kind == TestKind::microphone ? s.microphone : s.camera;
  if (s.active() || test.generation != generation || !test.started || !test.last_poll) return false;
  // Whole seconds make these limits just under 30 seconds in total and just under 3 since the last
  // poll. A test started 29.9 seconds ago and polled 2.9 seconds ago is current; at 30 or 3
  // seconds it no longer is.
  return whole_seconds(*test.started, now) <= 29 && whole_seconds(*test.last_poll, now) <= 2;
}

void VideoState::keep_tests_alive(Session& s, bool window_visible, core::SteadyTime now) const {
  for (auto kind : {TestKind::microphone, TestKind::camera}) {
    auto& test = s.test(kind);
    if (!test.started) continue;
    // A late poll cannot revive a test: one arriving after 3.2 seconds stops it. Only the poll
    // time is renewed, never the start, so steady polling does not extend the total limit.
    if (window_visible && test_is_current(s, kind, test.generation, now))
      test.last_poll = now;
    else
      stop_test(s, kind);
  }
}

// Takes the lock itself, for callers that do not hold it, unlike stop_tests.
void VideoState::stop_setup_tests() {
  auto held = lock();
  stop_tests(session_);
}

void VideoState::stop_meter() {
  auto held = lock();
  stop_test(session_, TestKind::microphone);
}

// The exports have a mutex of their own and do not wait for the session lock. Saving under an id
// already present replaces its value.
void VideoState::add_export(const std::string& id, core::json::Value saved) {
  std::lock_guard held(exports_mutex_);
  exports_[id] = std::move(saved);
}

std::optional<core::json::Value> VideoState::find_export(const std::string& id) const {
  std::lock_guard held(exports_mutex_);
  auto found = exports_.find(id);
  if (found == exports_.end()) return std::nullopt;
  // Returns a copy made under the lock, so a later add_export cannot change what the caller holds.
  return found->second;
}

int VideoState::applied_tray_mode() const {
  std::lock_guard held(tray_mutex_);
  return applied_tray_mode_;
}

void VideoState::set_applied_tray_mode(int mode) {
  std::lock_guard held(tray_mutex_);
  applied_tray_mode_ = mode;
}

// ---- what other features ask of the video recording: the feature's own functions -------

std::expected<void, std::string> VideoState::control_session(const window_shell::AppHandle& app,
                                                             std::string_view action, std::optional<bool> muted,
                                                             std::optional<std::uint64_t> voice_generation) {
  // The video:: prefix is needed in these forwarders: the bare name would find the member function
  // itself and not the free function.
  return video::control_session(app, action, muted, voice_generation);
}
std::expected<void, std::string> VideoState::control_for_session(const window_shell::AppHandle& app,
                                                                 std::uint64_t generation, std::string_view action) {
  return video::control_for_session(app, generation, action);
}
std::expected<core::json::Value, std::string> VideoState::open(const window_shell::AppHandle& app,
                                                               const std::optional<std::string>& id) {
  return video::open(app, id);
}
std::expected<void, std::string> VideoState::open_for_voice(const window_shell::AppHandle& app,
                                                            const cv::Options& options) {
  return video::open_for_voice(app, options);
}

}  // namespace quorbit::desktop::video
