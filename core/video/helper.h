// The contract with the outside video-capture helper (quorbit-video-capture): how a
// job is started, its job files, the control lines written to a running recording,
// the event lines read back, and how one-shot runs are read.
//
// Subcommands (the first argument after the helper's own command line):
//   subcommand      further arguments             stdin          stdout            stderr
//   record          manifest.json path            control lines  event lines       drained on a thread
//   sources         app pid, "true"|"false"       null           collected whole   collected whole
//   inspect         inspect.json path             null           collected whole   collected whole
//   export          export.json path              null           collected whole   collected whole
//   meter           test.json path                pipe (close = stop)  level lines  discarded
//   camera-preview  test.json path                pipe (close = stop)  frame lines  discarded
//
// Job files are compact JSON with keys in ascending byte order, written atomically by
// write_json (options.h):
//   manifest.json  the fourteen Options keys + outputPath, posterPath (absolute paths in
//                  the job folder), appPid, hideQuorbit, excludedWindowIds (u32 array)
//   inspect.json   inputPath, posterPath
//   export.json    inputPath, outputPath, startSeconds, endSeconds, muted, posterPath
//   test.json      appPid, microphoneId (string|null), cameraId (string|null); both
//                  device keys always present
//
// Control lines (stdin of record): {"action":"pause"}, {"action":"resume"},
// {"action":"stop"}, {"action":"mute","muted":true|false}, one per line. The end of
// the input asks the helper to finish.
//
// Event lines (stdout of record), one JSON object per line; lines that are not JSON,
// objects without a string `event` and unknown events are skipped; a line that is
// not UTF-8 ends the reading:
//   started     as status; capture has begun
//   status      paused (bool), elapsedSeconds, microphoneLevel (0..1), reason, muted
//   error       message: the recording failed (the last one counts)
//   diagnostic  message: logged only
//   completed   durationSeconds, width, height, reason, …: the whole object is the result
//
// Time limits (not in the helper's original contract): a one-shot run that does not
// finish in its limit is killed with its process group, and a recording whose helper
// has not ended its output some time after it was asked to stop is killed too, so a
// hung helper never holds a session, an activity lease or the update gate forever.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/error.h"
#include "core/json/json.h"
#include "core/process/process.h"
#include "core/video/options.h"

namespace quorbit::core::video {

// What went wrong with a helper run, by what the caller does next; the message is the
// user's sentence.
enum class VideoErrorKind : std::uint8_t {
  helper,     // the helper could not start, failed or gave no usable result
  starting,   // a control came before the recording helper's input was in place: try again
  control,    // a control line could not be written
  timed_out,  // the helper overran its time limit and was killed
};
using VideoError = Error<VideoErrorKind>;

enum class Subcommand : std::uint8_t { record, sources, inspect, export_job, meter, camera_preview };
inline constexpr std::array<std::string_view, 6> subcommand_names{"record", "sources", "inspect",
                                                                  "export", "meter",   "camera-preview"};
[[nodiscard]] std::string_view subcommand_name(Subcommand subcommand);

// The helper's command line before the subcommand (the program and any arguments of
// its own), as the platform's video_helper_command locates it (a missing helper is
// refused there, with the reinstall sentence).
struct HelperCommand {
  std::string program;
  std::vector<std::string> args;
};

// The command of one job: the helper's command line, the subcommand, its arguments and
// the standard streams of the table above. No environment changes, no working folder.
[[nodiscard]] process::Command job_command(const HelperCommand& helper, Subcommand subcommand,
                                           std::vector<std::string> args);

// Starts a job behind the sidecar supervisor (core/process), which is told this
// process's id: the helper ends with the application, whatever state the helper is in,
// when the application ends in any way (killed with SIGKILL too), and never lives on
// holding the screen or a microphone. Not PR_SET_PDEATHSIG in the helper: that signal
// follows the thread that started it, and jobs are started from pool threads that end
// when idle, so an input test's helper would die under a live application; nor a
// deadline of the helper's own once its input closes, which a helper that hangs or is
// stopped never reaches. A helper program that is not there or may not be run is refused
// first with the system's reason ("No such file or directory"), as a direct start would.
[[nodiscard]] std::expected<process::ManagedChild, std::string> start_job(const HelperCommand& helper,
                                                                          Subcommand subcommand,
                                                                          std::vector<std::string> args);
// How the helper ended, from the status of the supervisor in front of it: the helper's
// own code, or 128 + n when signal n ended it (the helper never exits with such a code).
[[nodiscard]] process::ExitStatus helper_exit(const process::ExitStatus& supervisor);

// ---- job files ------------------------------------------------------------------

struct Manifest {
  Options options;
  std::string output_path;  // recording.mp4 in the job folder
  std::string poster_path;  // poster.png in the job folder
  std::uint32_t app_pid = 0;
  bool hide_quorbit = false;                       // keep the application's windows out
  std::vector<std::uint32_t> excluded_window_ids;  // the guidance overlay, then the controls
  [[nodiscard]] json::Value to_value() const;
};

struct InspectJob {
  std::string input_path;
  std::string poster_path;
  [[nodiscard]] json::Value to_value() const;
};

struct ExportJob {
  std::string input_path;
  std::string output_path;
  double start_seconds = 0;  // trim start
  double end_seconds = 0;    // trim end
  bool muted = false;        // leave the audio out
  std::string poster_path;
  [[nodiscard]] json::Value to_value() const;
};

struct TestJob {
  std::uint32_t app_pid = 0;
  std::optional<std::string> microphone_id;
  std::optional<std::string> camera_id;
  [[nodiscard]] json::Value to_value() const;
};

// ---- control lines -----------------------------------------------------------------

enum class ControlAction : std::uint8_t { pause, resume, stop, mute };
// One control line with its line feed; `muted` is used by mute only.
[[nodiscard]] std::string control_line(ControlAction action, bool muted = false);

// The write end of a recording helper's standard input. Shared between the session
// record (which hands it out) and the writers of control lines, so that a line is
// written outside the session lock: a helper that stops reading can then delay only
// the control that waits on it, never every status poll. A write never blocks longer
// than its time limit. Thread-safe; writers are serialised by the input's own mutex.
class ControlInput {
 public:
  explicit ControlInput(process::UniqueFd fd);
  ControlInput(const ControlInput&) = delete;
  ControlInput& operator=(const ControlInput&) = delete;

  // Writes the action's control line. Errors: "Could not update recording: {reason}"
  // (a closed input, a helper gone, or a write that could not finish within `limit`).
  [[nodiscard]] std::expected<void, VideoError> send(ControlAction action, bool muted = false,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(2));
  // Closes the input; the helper sees its end. Later sends fail.
  void close();
  // Closes the input because the application is going away: the record run then gives
  // the helper only RecordLimits::abandoned to end before it is killed.
  void abandon();
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> abandoned_at() const;
  [[nodiscard]] bool is_closed() const;
  // When the helper was first asked to finish (a stop line or the end of its input).
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> finish_requested() const;

 private:
  mutable std::mutex mutex_;  // guards the fields below
  process::UniqueFd fd_;
  std::optional<std::chrono::steady_clock::time_point> finish_requested_;
  std::optional<std::chrono::steady_clock::time_point> abandoned_at_;
};

inline constexpr std::string_view still_starting_sentence = "The recording is still starting. Try again in a moment.";

// Writes a control line for a session whose lock the caller holds in `session_lock`.
// `input` is the session's recording input, copied by the caller under that lock (null
// before the helper runs: still_starting_sentence). The line is written with the lock
// released, and the lock is taken again before returning, so a helper that stops
// reading holds up this one control, never status polls, the session reader or other
// commands. The session may have moved on meanwhile: the caller checks its generation
// again after the call.
[[nodiscard]] std::expected<void, VideoError> send_control(std::unique_lock<std::mutex>& session_lock,
                                                           std::shared_ptr<ControlInput> input, ControlAction action,
                                                           bool muted = false,
                                                           std::chrono::milliseconds limit = std::chrono::seconds(2));

// ---- event lines -------------------------------------------------------------------

enum class EventKind : std::uint8_t { started, status, error, diagnostic, completed };

struct HelperEvent {
  EventKind kind = EventKind::status;
  json::Value line;  // the whole object
};

// The event of one output line of a record run; nullopt for lines that are skipped.
[[nodiscard]] std::optional<HelperEvent> read_event_line(std::string_view line);

// What a started or status line changes in the Status.
struct StatusUpdate {
  bool paused = false;                    // `paused` is true (anything else: recording)
  std::optional<double> elapsed_seconds;  // a finite number, raised to 0; absent keeps the old value
  double microphone_level = 0;            // clamped to 0..1; 0 when missing or not a number
  std::optional<std::string> reason;      // absent clears the reason
  std::optional<bool> muted;              // absent keeps the old value
};
[[nodiscard]] StatusUpdate read_status_update(const json::Value& line);
// Applies the update: the phase becomes paused or recording unless it is finalizing.
void apply_status_update(Status& status, const StatusUpdate& update);

// The message of an error line, or "Recording failed." when it has none.
[[nodiscard]] std::string error_message(const json::Value& line);

// A completed event checked for publishing.
struct RecordedVideo {
  std::uint32_t width = 0;   // pixels, 1..32768
  std::uint32_t height = 0;  // pixels, 1..32768
  double duration_seconds = 0;
  std::optional<std::string> reason;
};
// Errors: "Invalid recorded video width.", "Invalid recorded video height.",
// "The recording contains no playable frames."
[[nodiscard]] std::expected<RecordedVideo, VideoError> read_completed(const json::Value& completed);

// The frames a recording could not take, from its completed event: `droppedFrames`
// (frame numbers of the recorded time that the file has no picture for) beside `frames`
// (the pictures it kept). Absent when the event does not count them.
struct FrameLoss {
  std::uint64_t dropped = 0;
  std::uint64_t kept = 0;
  [[nodiscard]] double share() const { return kept + dropped == 0 ? 0 : double(dropped) / double(kept + dropped); }
};
[[nodiscard]] std::optional<FrameLoss> frame_loss(const json::Value& completed);
// A recording that lost more than this share of its frames says so where it is saved.
inline constexpr double noticeable_frame_loss = 0.05;
// "The recording missed 45 of its 300 frames (15%): …", for a loss above that share;
// nullopt for a smaller one.
[[nodiscard]] std::optional<std::string> frame_loss_sentence(const FrameLoss& loss);

// One line of a meter or camera-preview run.
struct TestLine {
  enum class Kind : std::uint8_t { level, preview, error } kind = Kind::level;
  double level = 0;  // clamped to 0..1
  std::string text;  // the preview's data URL, or the error's message
};
// nullopt for lines to ignore (not JSON, a preview that is not a JPEG data URL of 23 to
// 2,000,000 characters, anything else).
[[nodiscard]] std::optional<TestLine> read_test_line(std::string_view line);

// ---- one-shot runs -------------------------------------------------------------------

// Reads a one-shot run's collected output: the last line of stdout that is JSON is the
// reply. Success without a reply: "The video helper did not return a result."; a reply
// with `event` "error" (or any reply after a failed exit) with a string `message`: that
// message; otherwise "Video capture failed: {stderr trimmed}".
[[nodiscard]] std::expected<json::Value, VideoError> parse_output(const process::ExitStatus& status,
                                                                  std::string_view out, std::string_view err);

// The default time limit of a one-shot run: sources 30 s, inspect 2 min, export
// 10 min plus four times the exported seconds (encoding slower than a quarter of real
// time means the helper is stuck).
[[nodiscard]] std::chrono::milliseconds one_shot_time_limit(Subcommand subcommand, double media_seconds = 0);

// Runs a one-shot job to its end and reads its output with parse_output. A start
// failure is the system's text; past `limit` the helper's process group is killed and
// the error is "The video helper did not finish within {n} seconds." Blocking: call it
// on the blocking pool.
[[nodiscard]] std::expected<json::Value, VideoError> run_one_shot(const HelperCommand& helper, Subcommand subcommand,
                                                                  std::vector<std::string> args,
                                                                  std::chrono::milliseconds limit);

// ---- record runs ---------------------------------------------------------------------

struct RecordHooks {
  // Called once the helper runs, with its control input. Answer false when the session
  // was replaced meanwhile: the helper is killed and the run ends "Recording cancelled.".
  std::function<bool(std::shared_ptr<ControlInput>)> hand_over;
  // Each started, status, error, diagnostic and completed line, in order. Answer false
  // to stop reading (the session was replaced).
  std::function<bool(const HelperEvent&)> on_event;
  // The helper's output ended (or reading stopped): close its input if it is still
  // this session's.
  std::function<void()> on_output_end;
};

struct RecordLimits {
  // How long after the stop request (a stop line or the end of its input) the helper
  // may go on writing before it is killed.
  std::chrono::milliseconds finalize = std::chrono::minutes(2);
  // How long after its output ended the helper may take to exit before it is killed.
  std::chrono::milliseconds exit = std::chrono::seconds(10);
  // How long after the application abandoned it (ControlInput::abandon: the application
  // is quitting) the helper may go on before it is killed, so that quitting during a
  // recording whose helper hangs stays within what a user waits for. A recording cut
  // short so stays in Video Recovery, for the next start to publish.
  std::chrono::milliseconds abandoned = std::chrono::seconds(2);
};

// Runs a record job: starts the helper with all three streams piped, hands its input
// over, reads its output line by line and returns the last completed event's object
// (whatever the exit status), else the last error line's message, else "Video
// recording ended before it could be finalized ({status}). {stderr}. Any recoverable
// recording is kept in Video Recovery.". Blocking: call it on the blocking pool.
[[nodiscard]] std::expected<json::Value, VideoError> run_record(const HelperCommand& helper,
                                                                const std::filesystem::path& manifest,
                                                                const RecordHooks& hooks,
                                                                const RecordLimits& limits = {});

// "exit status: 1", or "signal: 9 (SIGKILL)" for a killed process.
[[nodiscard]] std::string describe_exit(const process::ExitStatus& status);

}  // namespace quorbit::core::video
