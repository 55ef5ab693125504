// The steps that call the platform or open a dialog. See steps.h.
#include <thread>

#include "core/time/time.h"
#include "desktop/dispatch/steps/steps.h"
#include "desktop/window_shell/dialogs.h"

namespace quorbit::desktop::dispatch::steps {

using namespace std::chrono_literals;

// Puts native dialogs and platform calls behind one answer shape, StepResult, where a platform
// error is reduced to its display text. Dialog steps have three outcomes: an error, an empty
// optional for a cancelled dialog, or the choice. They receive the dialog as a Chooser function,
// so they run the same with shell_chooser or with a scripted one. shell_chooser keeps its own copy
// of the app handle and blocks on the dialog's future, which is why its closure belongs on the
// blocking pool.
Chooser shell_chooser(const window_shell::AppHandle& app) {
  return [app](const ChooserRequest& request) -> StepResult<std::optional<fs::path>> {
    window_shell::DialogOptions options;
    options.parent = request.parent_label;
    options.title = request.title;
    if (request.start_folder) options.directory = request.start_folder->string();
    // Folder requests return inside this branch, so a filter name or suffixes set on one have no
    // effect.
    if (request.folders) {
      auto folder = app.dialogs().choose_folder(options).get();
      if (!folder) return std::nullopt;
      return std::optional<fs::path>(*folder);
    }
    if (!request.filter_suffixes.empty()) {
      window_shell::FileFilter filter{request.filter_name, {}};
      // The shell's filter gets bare extensions, so one leading dot is dropped: ".desktop" becomes
      // "desktop", ".tar.gz" becomes "tar.gz", and "png" stays as it is.
      for (const auto& suffix : request.filter_suffixes)
        filter.extensions.push_back(suffix.starts_with('.') ? suffix.substr(1) : suffix);
      options.filters.push_back(std::move(filter));
    }
    auto files = app.dialogs().open(options).get();
    // An empty list means the dialog was cancelled. Only the first file of a longer list is used.
    if (files.empty()) return std::nullopt;
    return std::optional<fs::path>(files.front());
  };
}

// Asks for the backup first and opens the second dialog only when the first gave a folder. An
// error or a cancel at either point ends the step, so the caller never sees half a pair.
StepResult<std::optional<RestoreFolders>> restore_folders(const Chooser& choose, const std::string& window) {
  auto backup = choose(ChooserRequest::folder("Choose a completed Quorbit backup", window));
  if (!backup) return std::unexpected(backup.error());
  if (!*backup) return std::nullopt;
  auto destination = choose(ChooserRequest::folder("Choose where to restore a new library", window));
  if (!destination) return std::unexpected(destination.error());
  if (!*destination) return std::nullopt;  // the first choice is dropped
  // The first star unwraps the expected, the second the optional; both were checked above.
  return RestoreFolders{std::move(**backup), std::move(**destination)};
}

StepResult<std::optional<platform::InstalledApplication>> choose_application(const Chooser& choose,
                                                                             const std::string& window,
                                                                             Platform& platform) {
  ChooserRequest request;
  request.title = "Choose an Application";
  request.filter_name = "Applications";
  request.filter_suffixes = {".desktop"};
  request.parent_label = window;
  std::error_code ec;
  // The error_code overload answers false instead of throwing, and the dialog then opens without a
  // start folder.
  if (fs::is_directory("/usr/share/applications", ec)) request.start_folder = "/usr/share/applications";
  auto chosen = choose(request);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::nullopt;
  // The platform decides whether the chosen file is an application; the suffix filter only narrows
  // what the dialog offers.
  auto application = platform.application_at_path((*chosen)->string());
  if (!application) return std::unexpected(application.error().display());
  return std::optional(std::move(*application));
}

StepResult<std::string> recognise_text(std::string_view png, Platform& platform) {
  auto text = platform.recognize_text(png);
  if (!text) return std::unexpected(text.error().display());
  return std::move(*text);
}

// Asks at most twice. The pause falls between the two questions, so a selection found at once
// costs no delay.
std::optional<std::string> read_selection(Platform& platform,
                                          const std::function<void(std::chrono::milliseconds)>& sleep) {
  // Any engaged optional ends the search, even one holding an empty string.
  if (auto text = platform.selected_text()) return text;
  // An empty std::function tests false, so callers that leave out the argument wait on the system
  // clock.
  if (sleep)
    sleep(120ms);
  else
    core::system_clock().sleep_for(120ms);
  return platform.selected_text();
}

platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       Platform& platform) {
  return platform.enrich_capture_sources(context, captured);
}

StepResult<std::shared_ptr<platform::AudioRecording>> microphone_test_start(std::optional<std::string> microphone,
                                                                            Platform& platform) {
  auto recording = platform.start_audio_recording(std::move(microphone));
  if (!recording) return std::unexpected(recording.error().display());
  return std::move(*recording);
}

// Takes its own share of the recording, which keeps it alive until the posted work has run. A null
// pointer is ignored and queues nothing.
void stop_recording(std::shared_ptr<platform::AudioRecording> recording) {
  if (!recording) return;
  // Not awaited: a recorder that takes its time to close never holds the voice take.
  core::blocking_pool().post([recording = std::move(recording)]() mutable {
    recording->stop();
    // Letting go here means that, if this is the last reference, the recording is also destroyed
    // on the pool thread and not on the caller's.
    recording.reset();
  });
}

StepResult<std::pair<platform::Capture, platform::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                            double y,
                                                                                            Platform& platform) {
  auto captured = platform.capture_window_at_pointer(exclude_own, x, y);
  if (!captured) return std::unexpected(captured.error().display());
  return std::move(*captured);
}

StepResult<std::vector<platform::MicrophoneDevice>> list_microphones(Platform& platform) {
  auto devices = platform.microphones();
  if (!devices) return std::unexpected(devices.error().display());
  return std::move(*devices);
}

}  // namespace quorbit::desktop::dispatch::steps
