// The programs interface's default bodies: the helper and the folders the shell's paths
// name. See programs.h.
#include "desktop/platform/programs.h"

#include <filesystem>

#include "desktop/window_shell/paths.h"

namespace quorbit::platform {

namespace paths = desktop::window_shell::paths;

// An unknown resource folder is passed on as its own error, so the missing-helper message is given
// only when that folder is known and holds no such file.
Result<ProcessCommand> Programs::video_helper_command(const desktop::window_shell::AppHandle&) {
  auto resources = paths::resource_dir();
  if (!resources) return std::unexpected(PlatformError(resources.error()));
  auto helper = *resources / "native" / "quorbit-video-capture";
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing: a missing file, a directory or an
  // unreadable path gives false and ends in the error below.
  if (std::filesystem::is_regular_file(helper, ec)) return ProcessCommand{helper.string(), {}};
  return std::unexpected(
      PlatformError::native("The video capture helper is missing. Reinstall Quorbit to record video."));
}

Result<std::string> Programs::default_screenshot_directory(const desktop::window_shell::AppHandle&) {
  auto desktop = paths::desktop_dir();
  if (!desktop) return std::unexpected(PlatformError(desktop.error()));
  return desktop->string();
}

// Nullopt is an ordinary answer here, not a failure: this default names no folder for recordings.
std::optional<std::string> Programs::default_recording_directory(const desktop::window_shell::AppHandle&) {
  return std::nullopt;
}

Result<std::string> Programs::data_directory(const desktop::window_shell::AppHandle&) {
  auto data = paths::data_dir();
  if (!data) return std::unexpected(PlatformError(data.error()));
  return data->string();
}

}  // namespace quorbit::platform
