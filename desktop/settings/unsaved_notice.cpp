// The notice of settings that cannot be saved. See unsaved_notice.h.
#include "desktop/settings/unsaved_notice.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/tasks/tasks.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::settings {

std::string unsaved_body(const std::string& reason) {
  return fmt::format(
      "Quorbit started with the settings it has. Changes cannot be kept until there is room on the disk "
      "and its settings folder can be written ({}).",
      reason);
}

void tell_settings_unsaved(const window_shell::AppHandle& app, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", std::string(kUnsavedTitle).c_str(), reason.c_str());
  platform::Notice notice{std::string(kUnsavedTitle), unsaved_body(reason), {}};
  auto session = app.state<platform::Shell>().session;
  (void)core::blocking_pool().post([app, session, notice = std::move(notice)] {
    // Without notifications (no display) the line above is what the user sees.
    auto shown = session->notify(app, notice);
    if (!shown && shown.error().kind() != platform::PlatformError::Kind::unsupported)
      std::fprintf(stderr, "settings notice not shown: %s\n", shown.error().display().c_str());
  });
}

}  // namespace quorbit::desktop::settings
