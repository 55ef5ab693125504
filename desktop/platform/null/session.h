// The session of a platform without a display: nobody present to sample, no sounds, no notifications, no login item,
// and a debug report that says so.
//
// Threading: as the interface (session.h); thread-safe.
#pragma once

#include "desktop/platform/session.h"

namespace quorbit::platform::null {

class Session : public platform::Session {
 public:
  std::optional<PresenceSample> presence() override;
  void play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) override;
  void haptic_tap(const desktop::window_shell::AppHandle& app) override;
  Result<> configure_app(const desktop::window_shell::AppHandle& app) override;
  Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) override;
  Result<> set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) override;
  void handle_run_event(const desktop::window_shell::AppHandle& app,
                        const desktop::window_shell::RunEvent& event) override;
  std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                   std::string_view weight) override;
  Result<std::string> debug_report(const desktop::window_shell::AppHandle& app) override;
  Result<std::map<std::string, json::Value>> legacy_settings() override;
  bool login_item_enabled() override;
  Result<> set_login_item_enabled(bool enabled) override;
};

}  // namespace quorbit::platform::null
