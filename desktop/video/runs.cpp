// What every helper run needs (its command line, the settings, the recovery root, the
// diagnostics log), start-up and exit, publishing into the library and the recovery of
// recordings an earlier run left behind. See video.h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "core/video/diagnostics.h"
#include "desktop/files/storage.h"
#include "desktop/library_service/video.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/clock.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::video {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> config_folder() {
  auto dir = window_shell::paths::config_dir();
  if (!dir) return std::nullopt;
  return *dir;
}

// A regular file that is no symbolic link.
bool is_regular_file_no_link(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(status);
}

std::optional<Json> read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

// The helper's inspect job for a job folder's inspect.json; its reply or sentence.
Answer<Json> inspect(const window_shell::AppHandle& app, const fs::path& job) {
  auto command = helper(app);
  if (!command) return std::unexpected(command.error());
  auto reply = cv::run_one_shot(*command, cv::Subcommand::inspect, {job.string()},
                                cv::one_shot_time_limit(cv::Subcommand::inspect));
  if (!reply) return std::unexpected(reply.error().message);
  return *reply;
}

Answer<cv::HelperCommand> helper(const window_shell::AppHandle& app) {
  // QUORBIT_VIDEO_HELPER (or the earlier TALVENMARK_VIDEO_HELPER) names another helper
  // program, as the model and speech helpers can be named.
  for (const char* name : {"QUORBIT_VIDEO_HELPER", "TALVENMARK_VIDEO_HELPER"})
    if (const char* program = std::getenv(name); program != nullptr && *program != '\0')
      return cv::HelperCommand{program, {}};
  auto command = app.state<platform::Shell>().programs->video_helper_command(app);
  if (!command) return std::unexpected(command.error().display());
  return cv::HelperCommand{command->program, command->args};
}

Answer<bool> hide_quorbit(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  return (*snapshot)->hide_windows_during_capture;
}

Answer<fs::path> pending_root(const window_shell::AppHandle& app) {
  auto data = storage::data_directory(app);
  if (!data) return std::unexpected(data.error());
  return *data / "Video Recovery";
}

void diagnostics(const window_shell::AppHandle&, std::string_view event, const Json& details) {
  std::optional<fs::path> logs;
  if (auto dir = window_shell::paths::log_dir()) logs = *dir;
  cv::diagnostics_event(logs, event, details);
}

void manage(const window_shell::AppHandle& app) {
  if (app.try_state<VideoState>()) return;
  auto state = std::make_shared<VideoState>();
  if (auto config = config_folder()) {
    auto held = state->lock();
    state->session().status.options = cv::load_settings(cv::settings_path(*config));
  }
  app.manage(state);
}

bool is_active(const window_shell::AppHandle& app) {
  auto state = app.try_state<VideoState>();
  return state && state->is_active();
}

void finish_before_quit(const window_shell::AppHandle& app, std::function<void()> then) {
  if (auto stopped = control_session(app, "stop", std::nullopt, std::nullopt); !stopped)
    std::fprintf(stderr, "could not stop the recording before quitting: %s\n", stopped.error().c_str());
  core::blocking_pool().post([app, then = std::move(then)] {
    auto clock = window_shell::app_clock(app);
    const auto limit = clock->steady() + quit_patience;
    while (is_active(app) && clock->steady() < limit) clock->sleep_for(std::chrono::milliseconds(100));
    give_up_for_quit(app);
    then();
  });
}

void give_up_for_quit(const window_shell::AppHandle& app) {
  auto state = app.try_state<VideoState>();
  if (!state) return;
  std::uint64_t generation = 0;
  {
    auto held = state->lock();
    auto& s = state->session();
    if (!s.active()) return;
    generation = s.generation;
    // A new generation: the recording's own task, which ends once its helper does, then
    // changes nothing more (no window shown again while the program quits) and leaves
    // the job folder where the next start finds it.
    ++s.generation;
    s.status.phase = "error";
    s.status.error = std::string(quit_unsaved);
    if (s.input) s.input->abandon();
    s.input.reset();
  }
  diagnostics(app, "failed", {{"generation", generation}, {"message", std::string(quit_unsaved)}});
}

int tray_mode(const window_shell::AppHandle& app) {
  auto state = app.try_state<VideoState>();
  return state ? state->tray_mode() : 0;
}

void initialize(const window_shell::AppHandle& app) {
  core::blocking_pool().post([app] { recover(app); });
}

void shutdown(const window_shell::AppHandle& app) {
  auto state = app.try_state<VideoState>();
  if (!state) return;
  std::uint64_t generation = 0;
  {
    auto held = state->lock();
    auto& s = state->session();
    state->stop_tests(s);
    // The helper sees the end of its input and finishes its file while we exit; one
    // that does not end soon is killed, so that the exit never waits long for it.
    if (s.input) s.input->abandon();
    s.input.reset();
    generation = s.generation;
  }
  clear_overlay(app, generation);
}

// ---- publishing ---------------------------------------------------------------------------

Answer<Json> publish_video(const window_shell::AppHandle& app, const fs::path& folder, const Json& completed,
                           const std::string& target) {
  auto recorded = cv::read_completed(completed);
  if (!recorded) return std::unexpected(recorded.error().message);
  auto saved = library_service::save_video(app, folder / "recording.mp4", folder / "poster.png",
                                           recorded->duration_seconds, recorded->width, recorded->height, target);
  if (!saved) return std::unexpected(saved.error());
  return library_service::to_json(*saved);
}

// ---- recovery ----------------------------------------------------------------------------------

// One pass: each job folder holding a regular recording.mp4 (a symbolic link counts as
// missing: the helper never writes one, and following it could publish any file) and
// a readable manifest of another process is inspected and published, then removed.
// An inspection that says the file is "still being saved by another process" (the
// helper of a run that just died is still finishing it) asks for another pass.
PassEnd recovery_pass(const window_shell::AppHandle& app) {
  auto root = pending_root(app);
  if (!root) {
    std::fprintf(stderr, "Video recovery: %s\n", root.error().c_str());
    return PassEnd::failed;
  }
  std::error_code ec;
  fs::directory_iterator entries(*root, ec);
  if (ec) return PassEnd::done;
  bool retry = false;
  const auto own_pid = static_cast<std::int64_t>(::getpid());
  for (const auto& entry : entries) {
    const auto folder = entry.path();
    const auto recording = folder / "recording.mp4";
    if (!is_regular_file_no_link(recording)) continue;
    auto manifest = read_json_file(folder / "manifest.json");
    if (!manifest || !manifest->is_object()) continue;
    const auto pid = manifest->find("appPid");
    if (pid != manifest->end() && pid->is_number_integer() && !pid->is_number_float() &&
        pid->get<std::int64_t>() >= 0 && pid->get<std::int64_t>() == own_pid)
      continue;
    const auto inspect_path = folder / "inspect.json";
    cv::InspectJob job{recording.string(), (folder / "poster.png").string()};
    if (auto written = cv::write_json(inspect_path, job.to_value()); !written) {
      std::fprintf(stderr, "Video recovery: %s\n", written.error().c_str());
      return PassEnd::failed;
    }
    auto inspected = inspect(app, inspect_path);
    if (!inspected) {
      if (inspected.error().find("still being saved by another process") != std::string::npos) retry = true;
      std::fprintf(stderr, "Retained incomplete recording %s: %s\n", folder.c_str(), inspected.error().c_str());
      continue;
    }
    std::string target = "screen";
    if (auto t = manifest->find("target"); t != manifest->end() && t->is_string()) target = t->get<std::string>();
    auto published = publish_video(app, folder, *inspected, target);
    if (!published) {
      std::fprintf(stderr, "Could not save recovered video: %s\n", published.error().c_str());
      continue;
    }
    fs::remove_all(folder, ec);
  }
  return retry ? PassEnd::retry : PassEnd::done;
}

void recover(const window_shell::AppHandle& app, int passes, std::chrono::milliseconds pause) {
  for (int pass = 0; pass < passes; ++pass) {
    if (recovery_pass(app) != PassEnd::retry) return;
    if (pass + 1 < passes) window_shell::app_clock(app)->sleep_for(pause);
  }
}

}  // namespace quorbit::desktop::video
