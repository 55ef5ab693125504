// The program's session on a Linux desktop: its start and run events (a second start,
// app_integration.h), presence, notifications over the session bus, feedback sounds,
// symbol images from the icon theme, the taskbar icon, the login item (XDG autostart),
// settings left by an earlier build, and the diagnostics report.
//
// Threading: any thread; handle_run_event on the main thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop/platform/session.h"

namespace quorbit::platform::linux_platform {

class LinuxSession;
class SoundPlayer;

class SessionBackend final : public Session {
 public:
  explicit SessionBackend(std::shared_ptr<LinuxSession> session);

  Result<std::future<std::optional<std::string>>> notify(const desktop::window_shell::AppHandle& app,
                                                         const Notice& notice) override;
  std::optional<PresenceSample> presence() override;
  void play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) override;
  void haptic_tap(const desktop::window_shell::AppHandle& app) override;
  Result<> configure_app(const desktop::window_shell::AppHandle& app) override;
  Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) override;
  Result<> set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) override;
  // Tells the session of the run (the application, the exit request), then handles a
  // second start.
  void handle_run_event(const desktop::window_shell::AppHandle& app,
                        const desktop::window_shell::RunEvent& event) override;
  std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                   std::string_view weight) override;
  Result<std::string> debug_report(const desktop::window_shell::AppHandle& app) override;
  Result<std::map<std::string, json::Value>> legacy_settings() override;
  bool login_item_enabled() override;
  Result<> set_login_item_enabled(bool enabled) override;

 private:
  std::shared_ptr<LinuxSession> session_;
  // The feedback sounds' player, made by the first sound.
  std::once_flag sounds_once_;
  std::shared_ptr<SoundPlayer> sounds_;
  // Symbol images by (name, weight): a data URL, or none for a name the icon theme has no
  // glyph for. Never emptied; guarded by symbols_mutex_, never held while drawing.
  std::mutex symbols_mutex_;
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> symbols_;
};

}  // namespace quorbit::platform::linux_platform
