// Video recording in the running program: the commands of the video window and of the
// floating recording controls, the recording task that counts down, runs the helper's
// record job and publishes the result into the library, the recovery of recordings
// left behind by an earlier run, the input tests, and the windows, overlay and tray
// indicator around a recording. The shared state is state.h; the helper's contract is
// core/video/helper.h.
//
// Files: "Video Recovery" in the data folder holds one job folder per recording (its
// name is a new UUID, which also becomes the library item's id): manifest.json,
// recording.mp4, poster.png and, during recovery, inspect.json. A folder stays there
// whenever its recording could not be published, and the next start publishes it.
// video-settings.json (configuration folder) keeps the last options;
// video-capture.jsonl (log folder) the diagnostics.
//
// Threading: commands run on the task pool (sync ones on the main thread, and those
// never wait); helper runs, the recording task and recovery run on the blocking pool;
// window work is posted to the main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/video/helper.h"
#include "core/video/options.h"
#include "desktop/video/state.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::video {

using Json = core::json::Value;
template <class T>
using Answer = std::expected<T, std::string>;

inline constexpr std::string_view setup_label = "video-capture";
inline constexpr std::string_view controls_label = "recording-controls";
inline constexpr std::string_view wrong_window = "Open the video capture controls to use this action.";
inline constexpr std::string_view not_controls = "Only the recording controls can use this action.";

// ---- helpers of every run ---------------------------------------------------------------

// The helper's command line (platform video_helper_command), or its sentence.
Answer<cv::HelperCommand> helper(const window_shell::AppHandle& app);
// The HideWindowsDuringCapture setting.
Answer<bool> hide_quorbit(const window_shell::AppHandle& app);
// "Video Recovery" in the application's data folder.
Answer<std::filesystem::path> pending_root(const window_shell::AppHandle& app);
// The inspect job of a job folder's inspect.json: the helper's reply or its sentence.
Answer<Json> inspect(const window_shell::AppHandle& app, const std::filesystem::path& job);
// One line of video-capture.jsonl; never fails the caller.
void diagnostics(const window_shell::AppHandle& app, std::string_view event, const Json& details);

// ---- start-up and exit ----------------------------------------------------------------------

// Manages a VideoState (when there is none) with the saved options; call once.
void manage(const window_shell::AppHandle& app);
// Starts the recovery of recordings left in "Video Recovery" on the blocking pool.
void initialize(const window_shell::AppHandle& app);
// At exit: stops the tests, closes the recording helper's input (it finishes its file)
// and clears the overlay.
void shutdown(const window_shell::AppHandle& app);
bool is_active(const window_shell::AppHandle& app);  // false before the state is managed
// Quitting during a recording: stops it (a countdown is cancelled) and, on the blocking
// pool, calls `then` once it has been saved or has failed, or once quit_patience has
// passed: the quit then goes on without it (give_up_for_quit), and the helper is killed
// soon after if it has not ended (RecordLimits::abandoned). A session manager ends a
// program that takes 90 s to quit, and a user does not wait that long either: whatever
// the helper does, quitting takes seconds, and a recording not saved by then stays in
// "Video Recovery" for the next start to publish.
inline constexpr std::chrono::seconds quit_patience{4};
inline constexpr std::string_view quit_unsaved =
    "Quorbit quit before the recording was saved. It is kept in Video Recovery and saved at the next start.";
void finish_before_quit(const window_shell::AppHandle& app, std::function<void()> then);
// The session, when still active, ends in "error" with quit_unsaved and its helper's
// input abandoned; a quit no longer waits for it.
void give_up_for_quit(const window_shell::AppHandle& app);
int tray_mode(const window_shell::AppHandle& app);  // 0 before the state is managed

// ---- recovery ------------------------------------------------------------------------------------

enum class PassEnd : std::uint8_t { done, retry, failed };
// One pass over the recovery root (see video.cpp); prints what it keeps.
PassEnd recovery_pass(const window_shell::AppHandle& app);
// Up to `passes` passes, `pause` apart while one asks for a retry. Blocking.
void recover(const window_shell::AppHandle& app, int passes = 60,
             std::chrono::milliseconds pause = std::chrono::seconds(5));

// ---- recording -------------------------------------------------------------------------------

// Command video_start.
Answer<Json> video_start(const window_shell::AppHandle& app, const std::string& window, const cv::Options& options);
// The countdown, the job folder and manifest, the record run, publishing or discarding.
// Blocking; every outcome ends in the session state.
void recording_task(const window_shell::AppHandle& app, std::uint64_t generation, const cv::Options& options,
                    bool hide);
// The record run of one job folder: the completed event or a failure sentence.
Answer<Json> record_session(const window_shell::AppHandle& app, const std::filesystem::path& job,
                            std::uint64_t generation);
// Saves a job folder's recording.mp4 and poster.png as a library recording, checked
// against the completed event (or an inspect reply); the SavedVideo as JSON.
Answer<Json> publish_video(const window_shell::AppHandle& app, const std::filesystem::path& folder,
                           const Json& completed, const std::string& target);

// ---- controls and status ------------------------------------------------------------------------

Answer<cv::Status> video_status(const window_shell::AppHandle& app, const std::string& window);
Answer<Json> video_control(const window_shell::AppHandle& app, const std::string& window, const std::string& action,
                           std::optional<bool> muted);
Answer<Json> recording_controls_status(const window_shell::AppHandle& app, const std::string& window);
Answer<Json> recording_controls_action(const window_shell::AppHandle& app, const std::string& window,
                                       const std::string& action, std::optional<bool> muted);
// The one place where controls change a session; a voice generation makes it a spoken
// control that only applies to that session.
Answer<void> control_session(const window_shell::AppHandle& app, std::string_view action, std::optional<bool> muted,
                             std::optional<std::uint64_t> voice_generation);
Answer<void> control_for_session(const window_shell::AppHandle& app, std::uint64_t generation, std::string_view action);
// When the generation matches: phase error with the message, input closed; then the
// overlay cleared, the tray refreshed and the window shown again.
void fail(const window_shell::AppHandle& app, std::uint64_t generation, const std::string& message);
bool discard_session(const window_shell::AppHandle& app, std::uint64_t generation);

// ---- input tests -----------------------------------------------------------------------------

Answer<cv::Status> video_test_microphone(const window_shell::AppHandle& app, const std::string& window, bool enabled);
Answer<cv::Status> video_test_camera(const window_shell::AppHandle& app, const std::string& window, bool enabled);
// Whether the microphone may be used, asking once when the system has not decided;
// else "{the platform's microphone-access words} to record narration.".
Answer<void> microphone_allowed(const window_shell::AppHandle& app);
// Waits until stopped test helpers have exited (5 s at most).
Answer<void> wait_for_test_exit(const window_shell::AppHandle& app);

// ---- the video window's library commands -----------------------------------------------------------

Answer<Json> video_sources(const window_shell::AppHandle& app, const std::string& window);
Answer<Json> video_select_area(const window_shell::AppHandle& app, const std::string& window);
Answer<cv::Status> video_configure(const window_shell::AppHandle& app, const std::string& window,
                                   const cv::Options& options);
Answer<Json> video_export(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                          double start, double end, bool muted);
Answer<Json> video_drag(const window_shell::AppHandle& app, const std::string& window, const std::string& id);
Answer<Json> video_reveal(const window_shell::AppHandle& app, const std::string& id);
Answer<cv::Status> video_discard(const window_shell::AppHandle& app, const std::string& window, const std::string& id);
// "granted", "denied" or "unavailable" from the V4L2 capture devices.
std::string get_camera_permission();

// ---- windows, overlay and tray ---------------------------------------------------------------------

// Command video_open and the tray's video item: the setup (no id) or a saved recording.
Answer<Json> open(const window_shell::AppHandle& app, const std::optional<std::string>& id);
Answer<void> open_for_voice(const window_shell::AppHandle& app, const cv::Options& options);
// The video window's close request: cancels a countdown, stops the tests, hides it.
// True when the event was the video window's.
bool handle_close(const window_shell::AppHandle& app, std::string_view label);
Answer<void> ensure_controls(const window_shell::AppHandle& app);
Answer<std::vector<std::uint32_t>> present_overlay(const window_shell::AppHandle& app, std::uint64_t generation,
                                                   const cv::Options& options, std::optional<std::uint32_t> countdown);
void clear_overlay(const window_shell::AppHandle& app, std::uint64_t generation);
void update_tray(const window_shell::AppHandle& app);
void restore_window(const window_shell::AppHandle& app, std::uint64_t generation);
// Shows the setup window on the main loop: nullopt where it is, else on the display
// (0: the default display).
Answer<void> show_window_at(const window_shell::AppHandle& app, std::optional<std::optional<std::uint32_t>> placement);

}  // namespace quorbit::desktop::video
