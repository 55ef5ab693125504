// Starting a recording and running it: video_start, the recording task (countdown,
// job folder, manifest, record run, publishing or discarding) and the record run that
// turns the helper's event lines into the live Status. See video.h.
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/files/files.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/feedback/feedback.h"
#include "desktop/platform/main_thread.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::video {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view other_capture = "Finish the current capture or voice recording before starting video.";

// A capture the recording may not start beside (ports/capture_lease.h, Start::video).
bool other_capture_running(const window_shell::AppHandle& app) {
  return ports::capture_lease::blocker(app, ports::Start::video).has_value();
}

// Writes to the same settings path that manage() reads at start-up, so the options of the latest
// start become the defaults of the next run.
Answer<void> save_options(const cv::Options& options) {
  auto config = window_shell::paths::config_dir();
  if (!config) return std::unexpected(config.error().message);
  return cv::write_json(cv::settings_path(*config), options);
}

// On the main thread: hides the setup window while this start is still the session's
// countdown. False when another start, a cancel or a failure overtook it.
Answer<bool> hide_setup(const window_shell::AppHandle& app, std::uint64_t generation) {
  // The closure holds its own copies of app and generation. A window failure comes back as an
  // error, while being overtaken comes back as a plain false, so that video_start can tell the two
  // apart.
  auto hidden = platform::on_main(app, [app, generation](platform::MainThreadToken) -> platform::Result<bool> {
    auto& state = app.state<VideoState>();
    {
      auto held = state.lock();
      const auto& s = state.session();
      // Checked here and not only by the caller, because the session may change between the caller
      // giving up the lock and this closure running. The lock ends with this block, before the
      // window is touched.
      if (s.generation != generation || s.status.phase != "countdown") return false;
    }
    if (!app.window(setup_label))
      return std::unexpected(platform::PlatformError::native("The recording setup closed."));
    if (auto done = app.set_visible(setup_label, false); !done)
      return std::unexpected(platform::PlatformError(done.error()));
    return true;
  });
  if (!hidden) return std::unexpected(hidden.error().display());
  return *hidden;
}

// The reason the saved recording shows above it: the helper's, and after it what the
// recording lost when it missed a noticeable share of its frames.
std::optional<std::string> saved_reason(const Json& completed) {
  // With the helper's reason "A" and a loss sentence "B" the answer is "A B". An empty or missing
  // reason gives "B" alone, and a reason that is no string counts as missing.
  std::optional<std::string> reason;
  if (auto r = completed.find("reason"); r != completed.end() && r->is_string()) reason = r->get<std::string>();
  auto loss = cv::frame_loss(completed);
  auto sentence = loss ? cv::frame_loss_sentence(*loss) : std::nullopt;
  if (!sentence) return reason;
  if (!reason || reason->empty()) return sentence;
  return *reason + " " + *sentence;
}

Json start_details(const cv::Options& o, bool hide) {
  return {{"target", o.target},         {"microphone", o.microphone},
          {"webcam", o.webcam},         {"cameraPosition", o.cameraPosition},
          {"cameraSize", o.cameraSize}, {"systemAudio", o.systemAudio},
          {"countdown", o.countdown},   {"resolution", o.resolution},
          {"hideQuorbit", hide}};
}

}  // namespace

// A null reply means that the start was handed to the recording task or was overtaken by a cancel
// or a newer session. Errors found before the new generation is taken are only returned; later
// ones also go through fail(), which needs that generation.
Answer<Json> video_start(const window_shell::AppHandle& app, const std::string& window, const cv::Options& options) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  if (auto valid = options.validate(true); !valid) return std::unexpected(valid.error());
  auto hide = hide_quorbit(app);
  if (!hide) return std::unexpected(hide.error());
  // Asked before the session is claimed, so a refusal leaves phase and generation alone. It is
  // asked again once the setup window is hidden, since another capture may have begun in between.
  if (other_capture_running(app)) return std::unexpected(std::string(other_capture));
  diagnostics(app, "start_requested", start_details(options, *hide));
  auto& state = app.state<VideoState>();
  // This takes the state lock itself, so it stands outside the block below. The block stops the
  // tests once more, under its own lock, for a test begun in the gap.
  state.stop_setup_tests();
  std::uint64_t generation = 0;
  {
    auto held = state.lock();
    auto& s = state.session();
    // The check and the claim happen under one hold of the lock. Two starts arriving together
    // therefore cannot both pass: the second finds the phase already set to countdown.
    if (s.active()) return std::unexpected(std::string("A video recording is already running."));
    // Saved before anything in the session changes, so a failed write leaves the previous status
    // and generation in place.
    if (auto saved = save_options(options); !saved) return std::unexpected(saved.error());
    state.stop_tests(s);
    // The number is the token of this start. If it goes from 7 to 8, whatever still carries 7
    // fails its comparison and leaves the new session alone.
    generation = ++s.generation;
    cv::Status fresh;
    fresh.phase = "countdown";
    fresh.countdownRemaining = options.countdown;
    fresh.options = options;
    s.status = std::move(fresh);
  }
  update_tray(app);
  ports::capture_lease::end_for(app, ports::Start::video);
  auto hidden = hide_setup(app, generation);
  auto failed = [&](const std::string& message) -> Answer<Json> {
    fail(app, generation, message);
    return std::unexpected(message);
  };
  if (!hidden) return failed(hidden.error());
  // Whoever overtook this start now owns the status, so nothing is reported as failed.
  if (!*hidden) return nullptr;
  if (other_capture_running(app)) return failed(std::string(other_capture));
  // Stopping a test only closes its input, and its helper may still be running at this point. The
  // wait is done without the state lock.
  if (auto waited = wait_for_test_exit(app); !waited) return failed(waited.error());
  if (options.microphone) {
    if (auto allowed = microphone_allowed(app); !allowed) return failed(allowed.error());
  }
  // The lock was free during the steps above, so the session may have been cancelled or replaced
  // meanwhile.
  if (!state.current(generation)) return nullptr;
  // Recording goes on without the controls window; the failure is only printed.
  if (auto controls = ensure_controls(app); !controls)
    std::fprintf(stderr, "could not create recording controls: %s\n", controls.error().c_str());
  // Everything is captured by value, because the task outlives this call and its reference
  // parameters.
  core::blocking_pool().post(
      [app, generation, options, hide = *hide] { recording_task(app, generation, options, hide); });
  return nullptr;
}

// Runs on a blocking pool thread from countdown to saved video. The steps sit in one lambda, so
// that each early return still reaches the tidy-up after it. The lock is taken only for short
// checks and changes, never across a sleep, the helper's run or publishing, and so the generation
// has to be checked again after each of those.
void recording_task(const window_shell::AppHandle& app, std::uint64_t generation, const cv::Options& options,
                    bool hide) {
  auto& state = app.state<VideoState>();
  std::optional<std::string> failure;
  auto lease = core::activity::begin_activity();
  // Each step answers false to end the run: with `failure` set it failed, else it ended
  // quietly (a cancel, a newer session, a discard).
  auto run = [&]() -> bool {
    if (!lease) return failure = lease.error(), false;
    // A countdown of 3 shows 3, 2 and 1 for a second each; 0 skips the loop. A cancel is noticed
    // at the next pass, about a second later at most plus the time the overlay takes.
    for (auto remaining = options.countdown; remaining >= 1; --remaining) {
      {
        auto held = state.lock();
        auto& s = state.session();
        if (s.generation != generation || s.status.phase != "countdown") return false;
        s.status.countdownRemaining = remaining;
      }
      if (auto shown = present_overlay(app, generation, options, remaining); !shown)
        return failure = shown.error(), false;
      update_tray(app);
      state.clock().sleep_for(std::chrono::seconds(1));
    }
    // The loop checks at the start of a pass, so a cancel during the last second is caught only
    // here.
    if (!state.current(generation)) return false;
    auto excluded = present_overlay(app, generation, options, std::nullopt);
    if (!excluded) return failure = excluded.error(), false;
    if (!state.current(generation)) return false;
    auto root = pending_root(app);
    if (!root) return failure = root.error(), false;
    // Each recording gets its own folder under the recovery root, which is where recovery_pass
    // looks for leftovers.
    const auto job = *root / core::new_uuid();
    if (auto made = core::files::create_private_folders(job); !made) return failure = made.error().message, false;
    std::error_code ec;
    // Written before the helper starts, because recovery_pass skips a folder without a readable
    // manifest. The process id keeps a recovery pass of this same process away from a recording in
    // progress.
    cv::Manifest manifest{options,
                          (job / "recording.mp4").string(),
                          (job / "poster.png").string(),
                          static_cast<std::uint32_t>(::getpid()),
                          hide,
                          *excluded};
    if (auto written = cv::write_json(job / "manifest.json", manifest.to_value()); !written)
      return failure = written.error(), false;
    Answer<Json> outcome = std::unexpected(std::string("Recording failed."));
    // A standard exception becomes an ordinary failure, so the discard check and the tidy-up still
    // run.
    try {
      outcome = record_session(app, job, generation);
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    // Asked before the outcome is judged: a discarded recording is deleted without a message even
    // when its helper failed.
    if (discard_session(app, generation)) {
      fs::remove_all(job, ec);
      diagnostics(app, "discarded", {{"generation", generation}});
      return false;
    }
    // The job folder stays on disk here and when publishing fails, so that a later run, having
    // another process id, can try to recover the recording.
    if (!outcome) return failure = outcome.error(), false;
    {
      auto held = state.lock();
      // False when the generation has moved on, as give_up_for_quit does. The run then ends
      // quietly and keeps its folder for the next start.
      if (!state.finish_session_capture(state.session(), generation)) return false;
    }
    clear_overlay(app, generation);
    update_tray(app);
    auto published = publish_video(app, job, *outcome, options.target);
    if (!published) return failure = published.error(), false;
    diagnostics(app, "saved", {{"generation", generation}, {"id", published->value("id", "")}});
    auto reason = saved_reason(*outcome);
    bool completed = false;
    {
      auto held = state.lock();
      // False when the session changed while the video was being published. The video is in the
      // library all the same, so only the sound and the setup window are left out.
      completed = state.complete_session(state.session(), generation, *published, std::move(reason));
    }
    // Removed whether or not the session completed: the library already has the video, and a
    // folder left behind would be published again by a later recovery.
    fs::remove_all(job, ec);
    if (completed) {
      feedback::play(app, platform::feedback::Sound::RecordStop);
      // The recording is saved and complete: a setup window that fails to show again is
      // reported, never turned into a failed recording.
      if (auto shown = show_window_at(app, std::nullopt); !shown)
        std::fprintf(stderr, "could not show video capture: %s\n", shown.error().c_str());
    }
    return true;
  };
  // The result is not needed, since `failure` alone tells an error from a quiet end. The overlay
  // is cleared again for runs that stopped early, and the tray comes last so that it shows the
  // final phase.
  run();
  if (lease) lease->release();
  clear_overlay(app, generation);
  if (failure) fail(app, generation, *failure);
  restore_window(app, generation);
  update_tray(app);
}

Answer<Json> record_session(const window_shell::AppHandle& app, const fs::path& job, std::uint64_t generation) {
  diagnostics(app, "native_launch", {{"generation", generation}});
  auto command = helper(app);
  if (!command) return std::unexpected(command.error());
  auto& state = app.state<VideoState>();
  // The hooks refer to locals of this function, so none of them may be called after it returns.
  cv::RecordHooks hooks;
  // Puts the helper's input into the session, where shutdown and give_up_for_quit can reach it. It
  // refuses when the countdown was overtaken. Only the remaining count is set here; the phase is
  // left to the helper's status lines.
  hooks.hand_over = [&](std::shared_ptr<cv::ControlInput> input) {
    auto held = state.lock();
    auto& s = state.session();
    if (s.generation != generation || s.status.phase != "countdown") return false;
    if (s.input) s.input->close();
    s.input = std::move(input);
    s.status.countdownRemaining = 0;
    return true;
  };
  hooks.on_event = [&](const cv::HelperEvent& event) {
    const auto& line = event.line;
    switch (event.kind) {
      case cv::EventKind::started:
      case cv::EventKind::status: {
        if (event.kind == cv::EventKind::started) diagnostics(app, "native_started", {{"generation", generation}});
        bool start_sound = false;
        {
          auto held = state.lock();
          auto& s = state.session();
          if (s.generation != generation) return false;
          // The start sound is played only when neither microphone nor system audio is recorded,
          // as it could otherwise be heard in the recording. The options are read under the lock,
          // the sound is played after it.
          start_sound =
              event.kind == cv::EventKind::started && !s.status.options.microphone && !s.status.options.systemAudio;
          cv::apply_status_update(s.status, cv::read_status_update(line));
        }
        if (start_sound) feedback::play(app, platform::feedback::Sound::RecordStart);
        update_tray(app);
        return true;
      }
      case cv::EventKind::diagnostic:
        diagnostics(app, "native_diagnostic", {{"generation", generation}, {"message", line.value("message", Json())}});
        return true;
      case cv::EventKind::completed: {
        // Only logged here, with null for a missing field. The reply that gets published is the
        // one run_record returns.
        diagnostics(app, "native_completed",
                    {{"durationSeconds", line.value("durationSeconds", Json())},
                     {"width", line.value("width", Json())},
                     {"height", line.value("height", Json())},
                     {"reason", line.value("reason", Json())},
                     {"droppedFrames", line.value("droppedFrames", Json())},
                     {"frames", line.value("frames", Json())}});
        if (auto loss = cv::frame_loss(line))
          if (auto sentence = cv::frame_loss_sentence(*loss))
            diagnostics(app, "frames_dropped",
                        {{"generation", generation},
                         {"droppedFrames", loss->dropped},
                         {"frames", loss->kept},
                         {"message", *sentence}});
        return true;
      }
      case cv::EventKind::error:
        return true;
    }
    return true;
  };
  hooks.on_output_end = [&] {
    auto held = state.lock();
    auto& s = state.session();
    // The generation check keeps a late end of output from closing the input of a newer session.
    if (s.generation == generation && s.input) s.input->close();
  };
  auto result = cv::run_record(*command, job / "manifest.json", hooks);
  if (!result) return std::unexpected(result.error().message);
  return *result;
}

}  // namespace quorbit::desktop::video
