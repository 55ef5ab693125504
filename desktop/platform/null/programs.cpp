// The null programs. See programs.h.
#include "desktop/platform/null/programs.h"

#include "desktop/platform/null/answers.h"
#include "desktop/platform/web_cards.h"

namespace quorbit::platform::null {

// Takes the model folders from the Linux defaults and screenshot names from the system clock at
// the moment of the call; the speech and child-process calls give the shared null answer.
std::vector<std::string> Programs::speech_executables() {
  return nothing<std::vector<std::string>>("speech_executables");
}

Result<core::model::ModelPaths> Programs::model_paths(const desktop::window_shell::AppHandle& app) {
  (void)app;
  auto paths = core::model::ModelPaths::linux_defaults();
  // An empty data home is turned into an error, so paths returned as a success have a data home to
  // build on.
  if (paths.data_home.empty())
    return std::unexpected(PlatformError::native("Quorbit could not find your home folder."));
  return paths;
}

Result<> Programs::terminate_child(std::int32_t pid) {
  (void)pid;
  return nothing<Result<>>("terminate_child");
}

std::string Programs::screenshot_file_name() {
  return web_cards::screenshot_file_name(std::chrono::system_clock::now());
}

}  // namespace quorbit::platform::null
