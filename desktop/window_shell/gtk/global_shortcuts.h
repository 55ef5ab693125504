// The window shell's global-shortcut facility on X11: hot keys (accelerator.h) are
// grabbed on the root window with XGrabKey, so the combination reaches us whatever
// program has the focus.
//
// Grabbing: Caps Lock and Num Lock change a key event's modifier state, so each hot key
// is grabbed four times (with neither, either and both of their masks). Another client
// that holds one of those combinations makes the X server answer BadAccess; the facility
// waits for that answer before it returns, ungrabs what it took and fails with its own
// sentence. Auto-repeat is made detectable (a held key repeats key presses without
// releases) and a hot key fires once per press: its handler sees one pressed and one
// released, however long the key is held.
//
// Threading: the facility works on GDK's X connection and lives on the main thread: every
// method is called there, and handlers run there.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "desktop/window_shell/accelerator.h"

// Xlib's types, declared here so that users of the facility do not get Xlib's macros.
struct _XDisplay;
union _XEvent;

namespace quorbit::desktop::window_shell {

enum class HotKeyState { pressed, released };
using HotKeyCallback = std::function<void(const HotKey&, HotKeyState)>;

class GlobalShortcuts {
 public:
  // On the default GDK display, which must be an X11 one. Main thread.
  GlobalShortcuts();
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Grabs the hot key. Fails when it is registered already, when this keyboard has no key
  // for it, or when another program holds the combination.
  [[nodiscard]] std::expected<void, std::string> register_hotkey(const HotKey& key, HotKeyCallback callback);
  // Releases the grab; fails when the hot key is not registered.
  [[nodiscard]] std::expected<void, std::string> unregister_hotkey(const HotKey& key);
  [[nodiscard]] bool is_registered(const HotKey& key) const;

  // One X event from GDK's connection; true when it was a key event of one of our grabs.
  bool handle(const _XEvent& event);

 private:
  struct Grab {
    unsigned keycode = 0;     // the keyboard's key for the keysym when it was grabbed
    HotKeyCallback callback;  // called on the main thread
    bool down = false;        // pressed and not yet released: auto-repeat presses are dropped
  };
  void ungrab(unsigned keycode, unsigned modifiers);
  unsigned lock_variants_[4] = {};  // Caps Lock and Num Lock masks in their four combinations

  _XDisplay* display_ = nullptr;
  unsigned long root_ = 0;        // the root window's XID
  std::map<HotKey, Grab> grabs_;  // main thread only
};

}  // namespace quorbit::desktop::window_shell
