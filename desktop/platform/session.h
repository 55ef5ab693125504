// The desktop session: notifications, presence, sounds, the application's place in the
// session (dock, login item, run events), the debug report and the settings of an
// earlier install.
//
// Operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// set_dock_icon posts its work without waiting; play_sound and haptic_tap never block.
// legacy_settings and the login item read and write files on the calling thread.
#pragma once

#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Session {
 public:
  virtual ~Session() = default;

  /*  15 */ virtual Result<std::future<std::optional<std::string>>> notify(const desktop::window_shell::AppHandle& app,
                                                                           const Notice& notice);
  /*  17 */ virtual std::optional<PresenceSample> presence() = 0;  // none: presence cannot be sampled
  /*  18 */ virtual void play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) = 0;
  /*  19 */ virtual void haptic_tap(const desktop::window_shell::AppHandle& app) = 0;
  /*  52 */ virtual Result<> configure_app(const desktop::window_shell::AppHandle& app) = 0;
  /*  53 */ virtual Result<> set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) = 0;
  /*  54 */ virtual Result<> set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) = 0;
  /*  55 */ virtual void handle_run_event(const desktop::window_shell::AppHandle& app,
                                          const desktop::window_shell::RunEvent& event) = 0;
  /*  57 */ virtual std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                                     std::string_view weight) = 0;
  /*  70 */ virtual Result<std::string> debug_report(const desktop::window_shell::AppHandle& app) = 0;
  /* 117 */ virtual Result<std::map<std::string, json::Value>> legacy_settings() = 0;
  /* 118 */ virtual bool login_item_enabled() = 0;
  /* 119 */ virtual Result<> set_login_item_enabled(bool enabled) = 0;
};

}  // namespace quorbit::platform
