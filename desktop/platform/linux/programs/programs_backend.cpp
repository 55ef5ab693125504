// The programs Quorbit starts on Linux. See programs_backend.h.
#include "desktop/platform/linux/programs/programs_backend.h"

#include <glib.h>

#include <chrono>

#include "core/process/install_layout.h"
#include "desktop/platform/linux/session/install_paths.h"
#include "desktop/platform/web_cards.h"

namespace quorbit::platform::linux_platform {

// Answers what to start and where output goes by delegating to the free functions of
// linux_platform, to GLib's user directories and to web_cards; it keeps no state and doesn't use
// the AppHandle.
Result<ProcessCommand> ProgramsBackend::video_helper_command(const desktop::window_shell::AppHandle&) {
  return linux_platform::video_helper_command(core::process::running_program());
}

std::optional<std::string> ProgramsBackend::default_recording_directory(const desktop::window_shell::AppHandle&) {
  const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  // GLib returns null when no Videos folder is set. The string stays GLib's, so it is copied and
  // not freed.
  if (videos == nullptr || *videos == '\0') return std::nullopt;
  return std::string(videos);
}

// The namespace qualifier is needed: the bare name would find this member first and call itself.
std::vector<std::string> ProgramsBackend::speech_executables() { return linux_platform::speech_executables(); }

Result<core::model::ModelPaths> ProgramsBackend::model_paths(const desktop::window_shell::AppHandle&) {
  return linux_platform::model_paths();
}

Result<> ProgramsBackend::terminate_child(std::int32_t pid) { return linux_platform::terminate_child(pid); }

std::string ProgramsBackend::screenshot_file_name() {
  return web_cards::screenshot_file_name(std::chrono::system_clock::now());
}

}  // namespace quorbit::platform::linux_platform
