// Other applications on X11. See applications_backend.h; text delivery, terminals, the
// paste keystroke and the library's source icons are in the files it names.
#include "desktop/platform/linux/applications/applications_backend.h"

#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/pasteboard/pasteboard_backend.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/shortcuts/shortcuts_backend.h"

namespace quorbit::platform::linux_platform {

ApplicationsBackend::ApplicationsBackend(std::shared_ptr<LinuxSession> session,
                                         std::shared_ptr<PasteboardBackend> pasteboard,
                                         std::shared_ptr<ShortcutsBackend> shortcuts)
    : session_(std::move(session)), pasteboard_(std::move(pasteboard)), shortcuts_(std::move(shortcuts)) {}

std::optional<ForegroundApplication> ApplicationsBackend::keyboard_focus_application() {
  auto* connection = focus_connection();
  if (connection == nullptr) return std::nullopt;
  return linux_platform::keyboard_focus_application(*connection);
}

Result<> ApplicationsBackend::activate_application(std::int32_t pid) {
  auto* connection = focus_connection();
  if (connection == nullptr) return std::unexpected(PlatformError::native("That app is no longer running."));
  return linux_platform::activate_application(*connection, pid);
}

std::optional<std::string> ApplicationsBackend::application_icon_png(std::string_view bundle_id, std::uint32_t edge) {
  return linux_platform::application_icon_png(bundle_id, edge);
}

Result<InstalledApplication> ApplicationsBackend::application_at_path(std::string_view path) {
  return linux_platform::application_at_path(path);
}

std::optional<std::string> ApplicationsBackend::application_name(std::string_view bundle_id) {
  return linux_platform::application_name(bundle_id);
}

bool ApplicationsBackend::can_post_paste_keystroke() { return xtest_available(); }

}  // namespace quorbit::platform::linux_platform
