// Places of the programs Quorbit starts. See install_paths.h.
#include "desktop/platform/linux/session/install_paths.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "core/process/install_layout.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::platform::linux_platform {

namespace fs = std::filesystem;
namespace layout = core::process;

namespace {

// Works out where the helper programs may lie, from the running program's folder and the user's
// home, and asks a child process to end. The overloads that take folders compute from their
// arguments; those without arguments look the folders up and forward to them. Both candidate lists
// come from this one function, and its order matters: the program's own two places first, then the
// home and system ones.
std::vector<fs::path> five_places(const fs::path& program_dir, const fs::path& home, const char* name) {
  return {layout::libexec_dir(program_dir) / name, program_dir / name, home / ".local/bin" / name,
          fs::path("/usr/local/bin") / name, fs::path("/usr/bin") / name};
}

}  // namespace

core::model::ModelPaths model_paths(const fs::path& program_dir, const fs::path& home) {
  core::model::ModelPaths paths = core::model::ModelPaths::linux_defaults();
  paths.home = home;
  auto places = five_places(program_dir, home, "llama-server");
  // Cuts the five places after the second: libexec and the program folder are the bundled servers,
  // the other three the system ones. Reordering five_places would move entries across this cut.
  paths.bundle_servers.assign(places.begin(), places.begin() + 2);
  paths.system_servers.assign(places.begin() + 2, places.end());
  return paths;
}

std::vector<std::string> speech_executables(const fs::path& program_dir, const fs::path& home) {
  std::vector<std::string> out;
  for (const auto& place : five_places(program_dir, home, "whisper-cli")) out.push_back(place.string());
  return out;
}

Result<ProcessCommand> video_helper_command(const fs::path& program) {
  constexpr const char* name = "quorbit-video-capture";
  auto dir = program.parent_path();
  // Stays in force when neither branch below replaces it, also in a build tree without the macro.
  fs::path helper = dir / name;
  if (layout::install_prefix(dir)) {
    helper = layout::libexec_dir(dir) / name;
  } else if (layout::in_build_tree(program)) {
#ifdef QUORBIT_VIDEO_HELPER_BUILD_PATH
    helper = QUORBIT_VIDEO_HELPER_BUILD_PATH;
#endif
  }
  std::error_code ec;
  // With the error code a failed lookup returns false instead of throwing, so it ends in the same
  // message as a missing file.
  if (fs::is_regular_file(helper, ec)) return ProcessCommand{helper.string(), {}};
  return std::unexpected(
      PlatformError::native("The video capture helper is missing. Reinstall Quorbit to record video."));
}

Result<core::model::ModelPaths> model_paths() {
  auto home = desktop::window_shell::paths::home_dir();
  if (!home) return std::unexpected(PlatformError(home.error()));
  return model_paths(layout::program_dir(), *home);
}

std::vector<std::string> speech_executables() {
  auto home = desktop::window_shell::paths::home_dir();
  // Without a home the list still has five entries, whereas model_paths() returns the error.
  return speech_executables(layout::program_dir(), home ? *home : fs::path("/nonexistent"));
}

Result<> terminate_child(std::int32_t pid) {
  // Ask without collecting the status: the child's owner still waits for it.
  siginfo_t info{};
  // A pid that is not our child fails here, before any signal is sent. A child still running gives
  // 0 and leaves si_pid at 0, which is why info starts zeroed.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return std::unexpected(PlatformError(std::error_code(errno, std::system_category())));
  if (info.si_pid == pid) return {};  // already ended
  if (::kill(pid, SIGTERM) != 0) return std::unexpected(PlatformError(std::error_code(errno, std::system_category())));
  return {};
}

}  // namespace quorbit::platform::linux_platform
