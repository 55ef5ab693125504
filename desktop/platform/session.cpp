// The session interface's default body. See session.h.
#include "desktop/platform/session.h"

namespace quorbit::platform {

Result<std::future<std::optional<std::string>>> Session::notify(const desktop::window_shell::AppHandle&,
                                                                const Notice&) {
  return std::unexpected(PlatformError::unsupported("Notifications"));
}

}  // namespace quorbit::platform
