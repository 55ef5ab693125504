// The video helper contract: job commands and files, control and event lines, and
// the readers of one-shot and record runs. The contract is described in helper.h.
#include "core/video/helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace quorbit::core::video {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t max_collected_bytes = 16 << 20;  // per stream of a one-shot run

std::expected<json::Value, VideoError> helper_error(std::string message) {
  return fail(VideoErrorKind::helper, std::move(message));
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool is_utf8(std::string_view text) { return process::replace_invalid_utf8(text) == text; }

std::optional<std::string> string_at(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> finite_number_at(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A whole number from 1 to 32768, written as an integer or as a float without fraction.
std::optional<std::uint32_t> dimension_at(const json::Value& object, std::string_view key) {
  const auto value = finite_number_at(object, key);
  if (!value || *value < 1 || *value > 32768 || std::floor(*value) != *value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Writes all of `data` to a non-blocking descriptor, waiting for room up to the
// deadline. SIGPIPE is blocked in this thread for the write and a pending one taken
// back, so a helper that went away gives EPIPE here instead of ending the application.
std::expected<void, std::string> write_within(int fd, std::string_view data, Clock::time_point deadline) {
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  std::expected<void, std::string> result;
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      const int error = errno;
      if (error == EPIPE) {
        const timespec zero{};
        while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
        }
      }
      result = std::unexpected(std::string(std::strerror(error)));
      break;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
      result = std::unexpected(std::string("the video helper is not reading its controls"));
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// Reads what is available on fd into `into` (at most `cap` bytes kept); false at the
// end of the stream or on a read error.
bool read_some(int fd, std::string& into, std::size_t cap) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const auto room = cap > into.size() ? cap - into.size() : 0;
      into.append(buffer, std::min(static_cast<std::size_t>(n), room));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits for the child to exit up to the deadline; kills its group after that.
process::ExitStatus wait_bounded(process::ManagedChild& child, Clock::time_point deadline, bool& killed) {
  for (;;) {
    auto status = child.try_wait();
    if (status && *status) return **status;
    if (!status || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  killed = true;
  child.kill();
  return child.wait();
}

std::string seconds_text(milliseconds limit) { return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000); }

}  // namespace

std::string_view subcommand_name(Subcommand subcommand) { return json::enum_name(subcommand, subcommand_names); }

process::Command job_command(const HelperCommand& helper, Subcommand subcommand, std::vector<std::string> args) {
  process::Command command;
  command.program = helper.program;
  command.args = helper.args;
  command.args.emplace_back(subcommand_name(subcommand));
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  switch (subcommand) {
    case Subcommand::record:
      command.stdin_mode = command.stdout_mode = command.stderr_mode = process::Stdio::pipe;
      break;
    case Subcommand::sources:
    case Subcommand::inspect:
    case Subcommand::export_job:
      command.stdin_mode = process::Stdio::null;
      command.stdout_mode = command.stderr_mode = process::Stdio::pipe;
      break;
    case Subcommand::meter:
    case Subcommand::camera_preview:
      command.stdin_mode = command.stdout_mode = process::Stdio::pipe;
      command.stderr_mode = process::Stdio::null;
      break;
  }
  return command;
}

namespace {

// Whether the program can be run, as the system would look for it; the system's reason
// when it cannot.
std::expected<void, std::string> runnable(const std::string& program) {
  auto check = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0 ? 0 : errno; };
  if (program.empty()) return std::unexpected(std::string(std::strerror(ENOENT)));
  if (program.find('/') != std::string::npos) {
    if (const int error = check(program); error != 0) return std::unexpected(std::string(std::strerror(error)));
    return {};
  }
  const char* set = std::getenv("PATH");
  std::string_view path = set != nullptr ? set : "/bin:/usr/bin";
  for (;;) {
    const auto colon = path.find(':');
    const std::string_view folder = path.substr(0, colon);
    if (check(folder.empty() ? program : std::string(folder) + "/" + program) == 0) return {};
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::unexpected(std::string(std::strerror(ENOENT)));
}

}  // namespace

std::expected<process::ManagedChild, std::string> start_job(const HelperCommand& helper, Subcommand subcommand,
                                                            std::vector<std::string> args) {
  if (auto ok = runnable(helper.program); !ok) return std::unexpected(ok.error());
  process::Command job = job_command(helper, subcommand, std::move(args));
  process::Command supervised = process::sidecar_command(job.program);
  supervised.args.insert(supervised.args.end(), std::make_move_iterator(job.args.begin()),
                         std::make_move_iterator(job.args.end()));
  supervised.stdin_mode = job.stdin_mode;
  supervised.stdout_mode = job.stdout_mode;
  supervised.stderr_mode = job.stderr_mode;
  return process::spawn(supervised);
}

process::ExitStatus helper_exit(const process::ExitStatus& supervisor) {
  if (supervisor.signal == 0 && supervisor.code > 128 && supervisor.code <= 128 + 64)
    return process::ExitStatus{0, supervisor.code - 128};
  return supervisor;
}

// ---- job files -----------------------------------------------------------------------

json::Value Manifest::to_value() const {
  json::Value v = to_json(options);
  v["outputPath"] = output_path;
  v["posterPath"] = poster_path;
  v["appPid"] = app_pid;
  v["hideQuorbit"] = hide_quorbit;
  v["excludedWindowIds"] = excluded_window_ids;
  return v;
}

json::Value InspectJob::to_value() const { return json::Value{{"inputPath", input_path}, {"posterPath", poster_path}}; }

json::Value ExportJob::to_value() const {
  return json::Value{{"inputPath", input_path},
                     {"outputPath", output_path},
                     {"startSeconds", start_seconds},
                     {"endSeconds", end_seconds},
                     {"muted", muted},
                     {"posterPath", poster_path}};
}

json::Value TestJob::to_value() const {
  json::Value v = json::Value::object();
  v["appPid"] = app_pid;
  v["microphoneId"] = microphone_id ? json::Value(*microphone_id) : json::Value(nullptr);
  v["cameraId"] = camera_id ? json::Value(*camera_id) : json::Value(nullptr);
  return v;
}

// ---- control lines ---------------------------------------------------------------------

std::string control_line(ControlAction action, bool muted) {
  switch (action) {
    case ControlAction::pause:
      return "{\"action\":\"pause\"}\n";
    case ControlAction::resume:
      return "{\"action\":\"resume\"}\n";
    case ControlAction::stop:
      return "{\"action\":\"stop\"}\n";
    case ControlAction::mute:
      return muted ? "{\"action\":\"mute\",\"muted\":true}\n" : "{\"action\":\"mute\",\"muted\":false}\n";
  }
  return {};
}

ControlInput::ControlInput(process::UniqueFd fd) : fd_(std::move(fd)) {
  if (fd_) set_nonblocking(fd_.get());
}

std::expected<void, VideoError> ControlInput::send(ControlAction action, bool muted, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::lock_guard lock(mutex_);
  if (!fd_) return fail(VideoErrorKind::control, "Could not update recording: the recording input is closed");
  auto written = write_within(fd_.get(), control_line(action, muted), deadline);
  if (!written) return fail(VideoErrorKind::control, "Could not update recording: " + written.error());
  if (action == ControlAction::stop && !finish_requested_) finish_requested_ = Clock::now();
  return {};
}

void ControlInput::close() {
  std::lock_guard lock(mutex_);
  fd_ = process::UniqueFd();
  if (!finish_requested_) finish_requested_ = Clock::now();
}

void ControlInput::abandon() {
  std::lock_guard lock(mutex_);
  fd_ = process::UniqueFd();
  const auto now = Clock::now();
  if (!finish_requested_) finish_requested_ = now;
  if (!abandoned_at_) abandoned_at_ = now;
}

std::optional<Clock::time_point> ControlInput::abandoned_at() const {
  std::lock_guard lock(mutex_);
  return abandoned_at_;
}

bool ControlInput::is_closed() const {
  std::lock_guard lock(mutex_);
  return !fd_;
}

std::optional<Clock::time_point> ControlInput::finish_requested() const {
  std::lock_guard lock(mutex_);
  return finish_requested_;
}

std::expected<void, VideoError> send_control(std::unique_lock<std::mutex>& session_lock,
                                             std::shared_ptr<ControlInput> input, ControlAction action, bool muted,
                                             milliseconds limit) {
  assert(session_lock.owns_lock());
  // Our own reference: the session may drop or replace its input while the lock is free.
  const std::shared_ptr<ControlInput> held = std::move(input);
  if (!held) return fail(VideoErrorKind::starting, std::string(still_starting_sentence));
  session_lock.unlock();
  auto sent = held->send(action, muted, limit);
  session_lock.lock();
  return sent;
}

// ---- event lines -----------------------------------------------------------------------

std::optional<HelperEvent> read_event_line(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  const auto event = string_at(*value, "event");
  if (!event) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, EventKind>, 5> kinds{{{"started", EventKind::started},
                                                                                {"status", EventKind::status},
                                                                                {"error", EventKind::error},
                                                                                {"diagnostic", EventKind::diagnostic},
                                                                                {"completed", EventKind::completed}}};
  for (const auto& [name, kind] : kinds) {
    if (*event == name) return HelperEvent{kind, std::move(*value)};
  }
  return std::nullopt;
}

StatusUpdate read_status_update(const json::Value& line) {
  StatusUpdate update;
  const auto paused = line.find("paused");
  update.paused = paused != line.end() && paused->is_boolean() && paused->get<bool>();
  if (auto elapsed = finite_number_at(line, "elapsedSeconds")) update.elapsed_seconds = std::max(*elapsed, 0.0);
  if (auto level = finite_number_at(line, "microphoneLevel")) update.microphone_level = std::clamp(*level, 0.0, 1.0);
  update.reason = string_at(line, "reason");
  const auto muted = line.find("muted");
  if (muted != line.end() && muted->is_boolean()) update.muted = muted->get<bool>();
  return update;
}

void apply_status_update(Status& status, const StatusUpdate& update) {
  if (status.phase != "finalizing") status.phase = update.paused ? "paused" : "recording";
  if (update.elapsed_seconds) status.elapsedSeconds = *update.elapsed_seconds;
  status.microphoneLevel = update.microphone_level;
  status.reason = update.reason;
  if (update.muted) status.muted = *update.muted;
}

std::string error_message(const json::Value& line) { return string_at(line, "message").value_or("Recording failed."); }

std::expected<RecordedVideo, VideoError> read_completed(const json::Value& completed) {
  RecordedVideo video;
  const auto width = dimension_at(completed, "width");
  if (!width) return fail(VideoErrorKind::helper, "Invalid recorded video width.");
  const auto height = dimension_at(completed, "height");
  if (!height) return fail(VideoErrorKind::helper, "Invalid recorded video height.");
  const auto duration = finite_number_at(completed, "durationSeconds");
  if (!duration || *duration <= 0) return fail(VideoErrorKind::helper, "The recording contains no playable frames.");
  video.width = *width;
  video.height = *height;
  video.duration_seconds = *duration;
  video.reason = string_at(completed, "reason");
  return video;
}

std::optional<FrameLoss> frame_loss(const json::Value& completed) {
  auto count = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const auto value = finite_number_at(completed, key);
    if (!value || *value < 0 || std::floor(*value) != *value || *value > 1e15) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
  };
  const auto dropped = count("droppedFrames");
  const auto kept = count("frames");
  if (!dropped || !kept) return std::nullopt;
  return FrameLoss{*dropped, *kept};
}

std::optional<std::string> frame_loss_sentence(const FrameLoss& loss) {
  if (loss.share() <= noticeable_frame_loss) return std::nullopt;
  return fmt::format(
      "The recording missed {} of its {} frames ({:.0f}%): the screen could not be read fast enough, so the video "
      "skips where they are missing.",
      loss.dropped, loss.kept + loss.dropped, std::round(loss.share() * 100));
}

std::optional<TestLine> read_test_line(std::string_view line) {
  auto value = json::parse(line);
  if (!value || !value->is_object()) return std::nullopt;
  if (string_at(*value, "event") == "error") {
    return TestLine{TestLine::Kind::error, 0, string_at(*value, "message").value_or("The input preview failed.")};
  }
  const auto level = value->find("microphoneLevel");
  if (level != value->end() && level->is_number()) {
    const double raw = level->get<double>();
    return TestLine{TestLine::Kind::level, std::isfinite(raw) ? std::clamp(raw, 0.0, 1.0) : 0.0, {}};
  }
  if (auto preview = string_at(*value, "cameraPreview")) {
    constexpr std::string_view prefix = "data:image/jpeg;base64,";
    if (preview->starts_with(prefix) && preview->size() >= prefix.size() && preview->size() <= 2'000'000) {
      return TestLine{TestLine::Kind::preview, 0, std::move(*preview)};
    }
  }
  return std::nullopt;
}

// ---- one-shot runs ---------------------------------------------------------------------

std::expected<json::Value, VideoError> parse_output(const process::ExitStatus& status, std::string_view out,
                                                    std::string_view err) {
  const std::string text = process::replace_invalid_utf8(out);
  std::optional<json::Value> reply;
  std::size_t end = text.size();
  for (;;) {
    // The line that ends at `end` (exclusive of its line feed).
    const std::size_t start = end == 0 ? 0 : text.rfind('\n', end - 1);
    const std::size_t line_start = start == std::string::npos || end == 0 ? 0 : start + 1;
    std::string_view line(text.data() + line_start, end - line_start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto value = json::parse(line)) {
      reply = std::move(*value);
      break;
    }
    if (line_start == 0) break;
    end = line_start - 1;
  }
  const bool success = status.signal == 0 && status.code == 0;
  if (success && !reply) return helper_error("The video helper did not return a result.");
  if (success && string_at(*reply, "event") != "error") return std::move(*reply);
  if (reply) {
    if (auto message = string_at(*reply, "message")) return helper_error(std::move(*message));
  }
  return helper_error("Video capture failed: " + std::string(trim(process::replace_invalid_utf8(err))));
}

milliseconds one_shot_time_limit(Subcommand subcommand, double media_seconds) {
  switch (subcommand) {
    case Subcommand::sources:
      return std::chrono::seconds(30);
    case Subcommand::inspect:
      return std::chrono::minutes(2);
    case Subcommand::export_job: {
      const double extra = std::isfinite(media_seconds) ? std::clamp(media_seconds, 0.0, 86'400.0) * 4.0 : 0.0;
      return std::chrono::minutes(10) + milliseconds(static_cast<std::int64_t>(extra * 1000));
    }
    default:
      return std::chrono::minutes(2);
  }
}

std::expected<json::Value, VideoError> run_one_shot(const HelperCommand& helper, Subcommand subcommand,
                                                    std::vector<std::string> args, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto child = start_job(helper, subcommand, std::move(args));
  if (!child) return helper_error(child.error());
  process::UniqueFd out = child->take_pipe(process::Stream::out);
  process::UniqueFd err = child->take_pipe(process::Stream::err);
  set_nonblocking(out.get());
  set_nonblocking(err.get());
  std::string out_text;
  std::string err_text;
  bool timed_out = false;
  while (out || err) {
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out && fds[0].revents != 0 && !read_some(out.get(), out_text, max_collected_bytes)) out = {};
    if (err && fds[1].revents != 0 && !read_some(err.get(), err_text, max_collected_bytes)) err = {};
  }
  bool killed = false;
  const auto status = helper_exit(wait_bounded(*child, timed_out ? Clock::now() : deadline, killed));
  if (timed_out || killed) {
    return fail(VideoErrorKind::timed_out,
                fmt::format("The video helper did not finish within {} seconds.", seconds_text(limit)));
  }
  return parse_output(status, out_text, err_text);
}

// ---- record runs ---------------------------------------------------------------------

std::string describe_exit(const process::ExitStatus& status) {
  if (status.signal == 0) return fmt::format("exit status: {}", status.code);
  const char* name = sigabbrev_np(status.signal);
  if (name == nullptr) return fmt::format("signal: {}", status.signal);
  return fmt::format("signal: {} (SIG{})", status.signal, name);
}

std::expected<json::Value, VideoError> run_record(const HelperCommand& helper, const fs::path& manifest,
                                                  const RecordHooks& hooks, const RecordLimits& limits) {
  auto child = start_job(helper, Subcommand::record, {manifest.string()});
  if (!child) return helper_error(child.error());
  process::UniqueFd out = child->take_pipe(process::Stream::out);
  if (!out) {
    child->kill();
    return helper_error("The recording process did not open its output.");
  }
  // Standard error is drained on its own thread so that a chatty helper never blocks.
  std::string err_text;
  std::thread drain([fd = child->take_pipe(process::Stream::err), &err_text]() mutable {
    if (!fd) return;
    std::string collected;
    while (read_some(fd.get(), collected, 1 << 20)) {
    }
    err_text = std::move(collected);
  });
  auto finish = [&](std::expected<json::Value, VideoError> result) {
    drain.join();
    return result;
  };

  auto input = std::make_shared<ControlInput>(child->take_pipe(process::Stream::in));
  if (!hooks.hand_over(input)) {
    child->kill();
    return finish(helper_error("Recording cancelled."));
  }

  set_nonblocking(out.get());
  std::optional<json::Value> result;
  std::optional<std::string> last_error;
  bool killed_for_time = false;
  std::string pending;  // bytes of the line being read
  bool reading = true;
  auto handle_line = [&](std::string_view line) {
    if (!is_utf8(line)) return false;  // the helper's output is no longer trustworthy
    auto event = read_event_line(line);
    if (!event) return true;
    if (event->kind == EventKind::error) last_error = error_message(event->line);
    if (event->kind == EventKind::completed) result = event->line;
    return hooks.on_event(*event);
  };
  while (reading) {
    if (!killed_for_time) {
      const auto now = Clock::now();
      const auto asked = input->finish_requested();
      const auto abandoned = input->abandoned_at();
      if ((asked && now - *asked > limits.finalize) || (abandoned && now - *abandoned > limits.abandoned)) {
        killed_for_time = true;
        child->kill();
      }
    }
    pollfd p{out.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const std::size_t before = pending.size();
    const bool open = read_some(out.get(), pending, std::numeric_limits<std::size_t>::max());
    std::size_t start = 0;
    for (std::size_t nl = pending.find('\n', before); nl != std::string::npos; nl = pending.find('\n', start)) {
      std::string_view line(pending.data() + start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = nl + 1;
      if (!handle_line(line)) {
        reading = false;
        break;
      }
    }
    pending.erase(0, start);
    if (!open) {
      if (reading && !pending.empty()) handle_line(pending);
      reading = false;
    }
  }
  out = {};
  hooks.on_output_end();

  bool killed_for_exit = false;
  const auto exit_limit = input->abandoned_at() ? limits.abandoned : limits.exit;
  const auto status = helper_exit(wait_bounded(*child, Clock::now() + exit_limit, killed_for_exit));
  drain.join();
  if (result) return std::move(*result);
  if (last_error) return helper_error(std::move(*last_error));
  if (killed_for_time && input->abandoned_at()) {
    return fail(VideoErrorKind::timed_out,
                "Quorbit quit before the video helper finished the recording. Any recoverable recording is kept in "
                "Video Recovery.");
  }
  if (killed_for_time) {
    return fail(VideoErrorKind::timed_out,
                fmt::format("The video helper did not finish the recording within {} seconds of being stopped. Any "
                            "recoverable recording is kept in Video Recovery.",
                            seconds_text(limits.finalize)));
  }
  return helper_error(fmt::format(
      "Video recording ended before it could be finalized ({}). {}. Any recoverable recording is kept in Video "
      "Recovery.",
      describe_exit(status), trim(err_text)));
}

}  // namespace quorbit::core::video
