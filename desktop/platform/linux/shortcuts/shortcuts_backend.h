// Global shortcuts on X11 (key grabs and the held chords, hotkeys.h), the shortcut
// recorder and the desktop's keyboard settings.
//
// Threading: any thread; the key grabs are made on the main thread.
#pragma once

#include <memory>
#include <mutex>

#include "desktop/platform/shortcuts.h"

namespace quorbit::platform {
namespace linux_hotkeys {
class Hotkeys;
}

namespace linux_platform {

class LinuxSession;

class ShortcutsBackend final : public Shortcuts {
 public:
  explicit ShortcutsBackend(std::shared_ptr<LinuxSession> session);

  Result<> register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view shortcut,
                           HotkeyHandler handler) override;
  Result<> unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) override;
  Result<> record_shortcut(const desktop::window_shell::AppHandle& app, bool active) override;
  Result<> open_hotkey_settings(const desktop::window_shell::AppHandle& app) override;

  // A held voice chord of ours holds the keyboard grab (text delivery asks).
  bool voice_chord_held();

 private:
  // The hot-key tables and watchers, made on first use.
  linux_hotkeys::Hotkeys& hotkeys();

  std::shared_ptr<LinuxSession> session_;
  std::once_flag hotkeys_once_;
  std::shared_ptr<linux_hotkeys::Hotkeys> hotkeys_;
};

}  // namespace linux_platform
}  // namespace quorbit::platform
