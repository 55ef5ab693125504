// The program's session on a Linux desktop. See session_backend.h; notifications are in
// shortcuts/shortcut_operations.cpp, sounds and symbols in feedback_operations.cpp, the
// taskbar icon in tray/tray_operations.cpp and the report in report.cpp.
#include "desktop/platform/linux/session/session_backend.h"

#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/session/legacy_settings.h"
#include "desktop/platform/linux/session/presence.h"

namespace quorbit::platform::linux_platform {

SessionBackend::SessionBackend(std::shared_ptr<LinuxSession> session) : session_(std::move(session)) {}

std::optional<PresenceSample> SessionBackend::presence() {
  // One sampler for the process: its X and bus connections are kept between samples.
  static PresenceSampler sampler;
  return sampler.sample();
}

Result<> SessionBackend::configure_app(const desktop::window_shell::AppHandle& app) {
  return linux_platform::configure_app(app);
}

Result<> SessionBackend::set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) {
  return linux_platform::set_show_in_dock(app, show);
}

void SessionBackend::handle_run_event(const desktop::window_shell::AppHandle& app,
                                      const desktop::window_shell::RunEvent& event) {
  session_->run_event(app, event);
  linux_platform::handle_run_event(app, event);  // a second start: app_integration.h
}

Result<std::map<std::string, json::Value>> SessionBackend::legacy_settings() {
  return linux_platform::legacy_settings();
}

bool SessionBackend::login_item_enabled() { return linux_platform::login_item_enabled(); }

Result<> SessionBackend::set_login_item_enabled(bool enabled) {
  return linux_platform::set_login_item_enabled(enabled);
}

}  // namespace quorbit::platform::linux_platform
