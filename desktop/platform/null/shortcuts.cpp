// The null shortcuts. See shortcuts.h.
#include "desktop/platform/null/shortcuts.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Keeps one handler per action in hotkeys_ under mutex_, and fire runs it in place of a key press.
// Registering an action again replaces its handler, and the shortcut text is neither checked nor
// stored.
Result<> Shortcuts::register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action,
                                    std::string_view shortcut, HotkeyHandler handler) {
  (void)app;
  (void)shortcut;
  std::lock_guard lock(mutex_);
  hotkeys_[action] = std::move(handler);
  return {};
}

Result<> Shortcuts::unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) {
  (void)app;
  std::lock_guard lock(mutex_);
  // Erasing an action that is not registered does nothing and still counts as success.
  hotkeys_.erase(action);
  return {};
}

Result<> Shortcuts::record_shortcut(const desktop::window_shell::AppHandle& app, bool active) {
  (void)app;
  (void)active;
  return nothing<Result<>>("record_shortcut");
}

bool Shortcuts::fire(HotkeyAction action) {
  HotkeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = hotkeys_.find(action);
    if (it == hotkeys_.end()) return false;
    // Copied so the handler can run after the lock is released: one that registers or unregisters
    // a hotkey would otherwise lock mutex_ twice on the same thread. A copy taken here still runs
    // if the action is unregistered meanwhile.
    handler = it->second;
  }
  handler(action);
  return true;
}

}  // namespace quorbit::platform::null
