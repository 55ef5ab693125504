// Global keyboard shortcuts: registering the handler of an action, the help shown when one
// cannot be taken, and recording a new one.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// A registered handler is called on the main thread (posted
// from the key watcher, without waiting).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;

  /* 120 */ virtual Result<> register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action,
                                             std::string_view shortcut, HotkeyHandler handler) = 0;
  /* 121 */ virtual Result<> unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) = 0;
  /* 122 */ virtual std::optional<std::string> hotkey_failure_help(std::string_view binding_display);
  /* 123 */ virtual Result<> open_hotkey_settings(const desktop::window_shell::AppHandle& app);
  /* 124 */ virtual Result<> record_shortcut(const desktop::window_shell::AppHandle& app, bool active) = 0;
};

}  // namespace quorbit::platform
