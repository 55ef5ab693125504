// The global shortcuts of a platform without a display: registered handlers are kept, never pressed by a key.
//
// Threading: as the interface (shortcuts.h); thread-safe.
#pragma once

#include <map>
#include <mutex>

#include "desktop/platform/shortcuts.h"

namespace quorbit::platform::null {

class Shortcuts : public platform::Shortcuts {
 public:
  Result<> register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view shortcut,
                           HotkeyHandler handler) override;
  Result<> unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) override;
  Result<> record_shortcut(const desktop::window_shell::AppHandle& app, bool active) override;

  // Calls the handler that register_hotkey was given for the action; false when none.
  bool fire(HotkeyAction action);

 private:
  std::mutex mutex_;  // guards hotkeys_
  std::map<HotkeyAction, HotkeyHandler> hotkeys_;
};

}  // namespace quorbit::platform::null
