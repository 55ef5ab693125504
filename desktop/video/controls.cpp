// The session's controls and status: the commands of the video window and of the
// floating recording controls, control_session (the single place where a control
// changes a session), fail and discard. See video.h.
#include <cstdio>

#include "desktop/video/video.h"

namespace quorbit::desktop::video {

namespace {

// Moves a recording session between phases when a control is used. The commands that act check the
// calling window's label, then go through control_session, which tests the phase, writes a line to
// the helper where one is needed and updates the status. The generation number ties a call to one
// recording, so a late failure or discard cannot change the next one. Overlay, window and tray
// calls come after the session lock is released.
constexpr std::string_view not_now = "That recording action is not available right now.";

// An unknown name gives nullopt. control_session dereferences the result for pause and resume
// without a check, so both names must stay mapped.
std::optional<cv::ControlAction> send_action(std::string_view action) {
  if (action == "pause") return cv::ControlAction::pause;
  if (action == "resume") return cv::ControlAction::resume;
  if (action == "mute") return cv::ControlAction::mute;
  if (action == "stop" || action == "discard") return cv::ControlAction::stop;
  return std::nullopt;
}

bool window_visible(const window_shell::AppHandle& app, std::string_view label) {
  auto info = app.window(label);
  return info && info->visible;
}

}  // namespace

Answer<cv::Status> video_status(const window_shell::AppHandle& app, const std::string& window) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  auto& state = app.state<VideoState>();
  // Asked before the lock is taken, so the window lookup does not hold up the session.
  const bool visible = window_visible(app, setup_label);
  auto held = state.lock();
  auto& s = state.session();
  state.keep_tests_alive(s, visible, state.clock().steady());
  return s.status;
}

Answer<Json> video_control(const window_shell::AppHandle& app, const std::string& window, const std::string& action,
                           std::optional<bool> muted) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  if (auto done = control_session(app, action, muted, std::nullopt); !done) return std::unexpected(done.error());
  return nullptr;
}

Answer<Json> recording_controls_status(const window_shell::AppHandle& app, const std::string& window) {
  if (window != controls_label) return std::unexpected(std::string(not_controls));
  return cv::controls_status_json(app.state<VideoState>().status_copy());
}

Answer<Json> recording_controls_action(const window_shell::AppHandle& app, const std::string& window,
                                       const std::string& action, std::optional<bool> muted) {
  if (window != controls_label) return std::unexpected(std::string(not_controls));
  static constexpr std::array<std::string_view, 6> allowed{"stop", "mute", "pause", "resume", "cancel", "discard"};
  if (std::find(allowed.begin(), allowed.end(), action) == allowed.end())
    return std::unexpected(std::string("That recording action is not available here."));
  if (auto done = control_session(app, action, muted, std::nullopt); !done) return std::unexpected(done.error());
  return nullptr;
}

Answer<void> control_session(const window_shell::AppHandle& app, std::string_view action, std::optional<bool> muted,
                             std::optional<std::uint64_t> voice_generation) {
  auto& state = app.state<VideoState>();
  auto held = state.lock();
  auto* s = &state.session();
  const auto& phase = s->status.phase;
  // A caller that names a generation may act only on that recording, and only while it is
  // recording or paused: with 7 asked for and 8 in the session, the answer is that the control has
  // ended.
  if (voice_generation && (*voice_generation != s->generation || (phase != "recording" && phase != "paused")))
    return std::unexpected(std::string(ports::voice_control_ended_sentence));
  const auto generation = s->generation;
  const bool running = phase == "recording" || phase == "paused";
  // Writes the line with the session lock released (a helper that stops reading holds
  // up only this control), then checks that the session is still the same one.
  auto send = [&](cv::ControlAction line, bool mute_value = false) -> Answer<void> {
    // The session can change during the write, so the pointer is fetched again and the generation
    // compared; on a mismatch the branches below return before touching the status.
    auto sent = cv::send_control(held, s->input, line, mute_value);
    s = &state.session();
    if (!sent) return std::unexpected(sent.error().message);
    if (s->generation != generation) return std::unexpected(std::string(not_now));
    return {};
  };
  if (action == "stop" && running) {
    if (auto r = send(cv::ControlAction::stop); !r) return r;
    // Set only after the line went out, so a failed write leaves the phase as it was.
    s->status.phase = "finalizing";
  } else if (action == "stop" && phase == "countdown") {
    // The countdown needs no line to the helper; resetting the session ends it.
    state.reset_session(*s);
  } else if (action == "stop") {
    // Nothing runs: nothing to stop.
  } else if (action == "mute" && running) {
    if (!muted) return std::unexpected(std::string("Choose a microphone mute state."));
    if (auto r = send(cv::ControlAction::mute, *muted); !r) return r;
    s->status.muted = *muted;
  } else if ((action == "pause" && phase == "recording") || (action == "resume" && phase == "paused")) {
    if (auto r = send(*send_action(action)); !r) return r;
  } else if (action == "discard" && running) {
    if (auto r = send(cv::ControlAction::stop); !r) return r;
    s->status.phase = "finalizing";
    // discard_session refuses a session without this flag.
    s->status.discarding = true;
  } else if (action == "cancel" && !running && phase != "finalizing") {
    state.reset_session(*s);
  } else {
    return std::unexpected(std::string(not_now));
  }
  // Copied while the lock is held, because the calls after the unlock must not read the session.
  const bool active = s->active();
  // A stop while recording leaves the phase at finalizing, so it does not count as ended and the
  // window is not brought back yet.
  const bool ended = s->status.phase == "idle" && (action == "stop" || action == "cancel");
  const auto now_generation = s->generation;
  held.unlock();
  if (!active) clear_overlay(app, now_generation);
  if (ended) {
    restore_window(app, now_generation);
    if (auto shown = show_window_at(app, std::nullopt); !shown) return shown;
  }
  update_tray(app);
  return {};
}

Answer<void> control_for_session(const window_shell::AppHandle& app, std::uint64_t generation,
                                 std::string_view action) {
  auto done = control_session(app, action, std::nullopt, generation);
  if (done) diagnostics(app, "voice_control", {{"action", action}, {"generation", generation}});
  return done;
}

void fail(const window_shell::AppHandle& app, std::uint64_t generation, const std::string& message) {
  diagnostics(app, "failed", {{"generation", generation}, {"message", message}});
  auto& state = app.state<VideoState>();
  bool matched = false;
  {
    auto held = state.lock();
    auto& s = state.session();
    // A late failure of an older recording must not mark the current one as failed; it is still
    // logged, but changes no status and shows no window.
    if (s.generation == generation) {
      matched = true;
      s.status.phase = "error";
      s.status.error = message;
      if (s.input) s.input->close();
      s.input.reset();
    }
  }
  clear_overlay(app, generation);
  update_tray(app);
  if (matched) (void)show_window_at(app, std::nullopt);
}

bool discard_session(const window_shell::AppHandle& app, std::uint64_t generation) {
  auto& state = app.state<VideoState>();
  std::uint64_t now_generation = 0;
  {
    auto held = state.lock();
    auto& s = state.session();
    // Only the session that was marked for discarding is reset; false tells the caller that
    // nothing was done.
    if (!s.status.discarding || s.generation != generation) return false;
    state.reset_session(s);
    // Read after the reset, so the calls below get the generation the session has from then on.
    now_generation = s.generation;
  }
  clear_overlay(app, now_generation);
  restore_window(app, now_generation);
  update_tray(app);
  return true;
}

}  // namespace quorbit::desktop::video
