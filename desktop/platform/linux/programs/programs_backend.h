// The programs Quorbit starts on Linux: the video helper, the speech servers and their
// models, found from the installed layout (session/install_paths.h), and the folders
// and names it gives their output.
//
// Threading: any thread.
#pragma once

#include "desktop/platform/programs.h"

namespace quorbit::platform::linux_platform {

class ProgramsBackend final : public Programs {
 public:
  Result<ProcessCommand> video_helper_command(const desktop::window_shell::AppHandle& app) override;
  // The XDG Videos folder (user-dirs.dirs), where the save dialog of an export opens.
  std::optional<std::string> default_recording_directory(const desktop::window_shell::AppHandle& app) override;
  std::vector<std::string> speech_executables() override;
  Result<core::model::ModelPaths> model_paths(const desktop::window_shell::AppHandle& app) override;
  Result<> terminate_child(std::int32_t pid) override;
  // From the clock, as web_cards names a screenshot.
  std::string screenshot_file_name() override;
};

}  // namespace quorbit::platform::linux_platform
