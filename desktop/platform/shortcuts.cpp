// The shortcuts interface's default bodies. See shortcuts.h.
#include "desktop/platform/shortcuts.h"

namespace quorbit::platform {

std::optional<std::string> Shortcuts::hotkey_failure_help(std::string_view) { return std::nullopt; }

Result<> Shortcuts::open_hotkey_settings(const desktop::window_shell::AppHandle&) {
  return std::unexpected(PlatformError::unsupported("Keyboard settings"));
}

}  // namespace quorbit::platform
