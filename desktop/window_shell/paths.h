// The shell's per-application folders, resolved the XDG way:
//
//   | folder   | where                                                     |
//   |----------|-----------------------------------------------------------|
//   | config   | $XDG_CONFIG_HOME/quorbit, else ~/.config/quorbit           |
//   | data     | $XDG_DATA_HOME/quorbit, else ~/.local/share/quorbit        |
//   | log      | $XDG_STATE_HOME/quorbit, else ~/.local/state/quorbit       |
//   | cache    | $XDG_CACHE_HOME/quorbit, else ~/.cache/quorbit             |
//   | desktop  | XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop          |
//   | pictures | XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures        |
//   | resource | $QUORBIT_RESOURCE_DIR; installed: prefix/share/quorbit;   |
//   |          | else the program's own folder                             |
//
// Relative XDG values are ignored, as the XDG rules say. Nothing is created here.
// Thread-safe (reads the environment and files only).
#pragma once

#include <expected>
#include <filesystem>

#include "desktop/window_shell/window.h"

namespace quorbit::desktop::window_shell::paths {

inline constexpr const char* app_folder = "quorbit";

std::expected<std::filesystem::path, ShellError> home_dir();
std::expected<std::filesystem::path, ShellError> config_dir();
std::expected<std::filesystem::path, ShellError> data_dir();
std::expected<std::filesystem::path, ShellError> log_dir();
std::expected<std::filesystem::path, ShellError> cache_dir();
std::expected<std::filesystem::path, ShellError> desktop_dir();
std::expected<std::filesystem::path, ShellError> pictures_dir();
std::expected<std::filesystem::path, ShellError> resource_dir();

}  // namespace quorbit::desktop::window_shell::paths
