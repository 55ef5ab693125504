// Global hot keys on X11: the Linux body of register_hotkey and unregister_hotkey.
//
// Three mechanisms (key_chords.h says which text takes which):
//   - accelerators go to the window shell's global-shortcut facility (XGrabKey on the
//     root, on GDK's connection, main thread); its press calls the handler there;
//   - native texts of plain actions get a native key watch;
//   - the four voice actions are served by the held-chord watcher, started (again) by
//     every registration of VoiceCapture from the settings' voice chords; its presses,
//     upgrades, releases and cancellations go to the VoiceRouting state on the main
//     thread. A voice accelerator is grabbed as well, so its key reaches no other
//     program, but the grab's own handler does nothing for it.
// Watches and the held-chord watcher read XInput2 raw key events from the root on a
// connection and thread of their own, and keep the key state themselves: they sleep in
// poll() until a key changes (raw events still arrive while a grab is active). X11 asks
// no permission for this.
//
// Registering an action again replaces its earlier grabs and watches; unregistering
// removes them all. Unregistering VoiceCapture stops the watcher and then, with no lock
// held, cancels the voice routing.
//
// Threading: any thread. Three tables, each behind its own mutex, never two held at once;
// facility work goes to the main thread and waits for it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::window_shell {
class GlobalShortcuts;
struct HotKey;
}  // namespace quorbit::desktop::window_shell

namespace quorbit::platform::linux_hotkeys {

class KeyWatcher;  // one watch thread (hotkeys.cpp)

class Hotkeys {
 public:
  Hotkeys();
  ~Hotkeys();

  Result<> register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view text,
                           HotkeyHandler handler);
  Result<> unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action);
  // Whether a voice chord of ours is held: its key grab then holds the keyboard, which
  // others see as an active grab. Thread-safe.
  bool voice_chord_held() const { return voice_chord_held_->load(std::memory_order_acquire); }

 private:
  Result<> start_voice_watcher(const desktop::window_shell::AppHandle& app);
  Result<> grab(const desktop::window_shell::AppHandle& app, HotkeyAction action, std::string_view text,
                HotkeyHandler handler);
  void stop_native_watches(HotkeyAction action);
  Result<> remove_grabs(const desktop::window_shell::AppHandle& app, HotkeyAction action);

  struct Grabbed;  // an action and its facility hot key
  std::mutex table_mutex_;
  std::vector<std::unique_ptr<Grabbed>> table_;  // under table_mutex_, in registration order

  std::mutex native_mutex_;
  std::vector<std::pair<HotkeyAction, std::shared_ptr<KeyWatcher>>> native_;  // under native_mutex_

  std::mutex voice_mutex_;
  std::shared_ptr<KeyWatcher> voice_;  // under voice_mutex_: the held-chord watcher
  // Set by the watcher's thread from a chord's exact press until its key is up again.
  std::shared_ptr<std::atomic<bool>> voice_chord_held_ = std::make_shared<std::atomic<bool>>(false);

  // The facility, made on the main thread at the first grab; main thread only.
  std::unique_ptr<desktop::window_shell::GlobalShortcuts> facility_;
};

}  // namespace quorbit::platform::linux_hotkeys
