// The shell's per-application folders. See paths.h.
#include "desktop/window_shell/paths.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/process/install_layout.h"

namespace quorbit::desktop::window_shell::paths {

namespace fs = std::filesystem;

namespace {

std::unexpected<ShellError> unresolved(const char* what) {
  return std::unexpected(ShellError{std::string("Quorbit could not find your ") + what + " folder."});
}

std::expected<fs::path, ShellError> xdg(const char* variable, const char* fallback, const char* what) {
  if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute())
    return fs::path(value) / app_folder;
  auto home = home_dir();
  if (!home) return unresolved(what);
  return *home / fallback / app_folder;
}

}  // namespace

std::expected<fs::path, ShellError> home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || !*home || !fs::path(home).is_absolute()) return unresolved("home");
  return fs::path(home);
}

std::expected<fs::path, ShellError> config_dir() { return xdg("XDG_CONFIG_HOME", ".config", "configuration"); }
std::expected<fs::path, ShellError> data_dir() { return xdg("XDG_DATA_HOME", ".local/share", "data"); }
std::expected<fs::path, ShellError> log_dir() { return xdg("XDG_STATE_HOME", ".local/state", "log"); }
std::expected<fs::path, ShellError> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache", "cache"); }

namespace {

// A folder of user-dirs.dirs, whose lines read XDG_DESKTOP_DIR="$HOME/Desktop"; the
// fallback below the home folder when the file does not name it.
std::expected<fs::path, ShellError> user_dir(std::string_view name, const char* fallback, const char* what) {
  auto home = home_dir();
  if (!home) return unresolved(what);
  fs::path config = *home / ".config";
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value && fs::path(value).is_absolute())
    config = value;
  std::ifstream dirs(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + std::string(name) + "_DIR=\"";
  while (std::getline(dirs, line)) {
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) return *home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return fs::path(value);
  }
  return *home / fallback;
}

}  // namespace

std::expected<fs::path, ShellError> desktop_dir() { return user_dir("DESKTOP", "Desktop", "desktop"); }
std::expected<fs::path, ShellError> pictures_dir() { return user_dir("PICTURES", "Pictures", "pictures"); }

std::expected<fs::path, ShellError> resource_dir() {
  if (const char* value = std::getenv("QUORBIT_RESOURCE_DIR"); value && *value) return fs::path(value);
  auto dir = core::process::program_dir();
  if (dir.empty()) return unresolved("resource");
  // An installed program keeps its resources in prefix/share/quorbit.
  if (core::process::install_prefix(dir)) return core::process::share_dir(dir);
  return dir;
}

}  // namespace quorbit::desktop::window_shell::paths
