// The X11 global-shortcut facility. See global_shortcuts.h.
#include "desktop/window_shell/gtk/global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cassert>

#include <fmt/format.h>

#include "core/settings/hot_key_binding.h"

namespace quorbit::desktop::window_shell {

namespace {

// The mask Num Lock sets on this keyboard (Mod2 on nearly all of them); 0 when no
// modifier carries it.
unsigned num_lock_mask(Display* display) {
  KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  if (num_lock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1U << modifier;
  XFreeModifiermap(map);
  return mask;
}

GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  return shortcuts->handle(*static_cast<XEvent*>(xevent)) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

}  // namespace

GlobalShortcuts::GlobalShortcuts() {
  GdkDisplay* gdk = gdk_display_get_default();
  assert(gdk != nullptr && GDK_IS_X11_DISPLAY(gdk));
  display_ = gdk_x11_display_get_xdisplay(gdk);
  root_ = DefaultRootWindow(display_);
  // A held key then repeats presses without releases in between, so a press of a key
  // that is already down is a repeat (GDK asks for this too; asking twice is harmless).
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  unsigned num_lock = num_lock_mask(display_);
  lock_variants_[0] = 0;
  lock_variants_[1] = LockMask;
  lock_variants_[2] = num_lock;
  lock_variants_[3] = LockMask | num_lock;
  gdk_window_add_filter(nullptr, filter, this);
}

GlobalShortcuts::~GlobalShortcuts() {
  gdk_window_remove_filter(nullptr, filter, this);
  for (const auto& [key, grab] : grabs_) ungrab(grab.keycode, key.modifiers);
  XFlush(display_);
}

void GlobalShortcuts::ungrab(unsigned keycode, unsigned modifiers) {
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned variant : lock_variants_) XUngrabKey(display_, int(keycode), modifiers | variant, root_);
  // Waits for the server (the pop syncs): once we return, another program may grab it.
  // An error means we did not hold that variant: nothing to undo.
  [[maybe_unused]] int error = gdk_x11_display_error_trap_pop(gdk);
}

std::expected<void, std::string> GlobalShortcuts::register_hotkey(const HotKey& key, HotKeyCallback callback) {
  if (grabs_.contains(key)) return std::unexpected(std::string("This shortcut is registered already."));
  KeyCode keycode = XKeysymToKeycode(display_, key.keysym);
  if (keycode == 0) return std::unexpected(std::string("This keyboard has no key for this shortcut."));
  GdkDisplay* gdk = gdk_display_get_default();
  // The X server answers a grab that another client holds with BadAccess, later and
  // asynchronously; the trap's pop waits for the answers (XSync) and hands us the error.
  gdk_x11_display_error_trap_push(gdk);
  // owner_events False: while the grab is active every key event is reported on the root,
  // even when one of our own windows has the focus (with True it would go to that window
  // and reach its page).
  for (unsigned variant : lock_variants_)
    XGrabKey(display_, keycode, key.modifiers | variant, root_, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(gdk);
  if (error != 0) {
    ungrab(keycode, key.modifiers);
    if (error == BadAccess) return std::unexpected(std::string("Another program already uses this shortcut."));
    return std::unexpected(fmt::format("The X server refused this shortcut (error {}).", error));
  }
  grabs_.emplace(key, Grab{keycode, std::move(callback), false});
  return {};
}

std::expected<void, std::string> GlobalShortcuts::unregister_hotkey(const HotKey& key) {
  auto found = grabs_.find(key);
  if (found == grabs_.end()) return std::unexpected(std::string("This shortcut is not registered."));
  ungrab(found->second.keycode, key.modifiers);
  grabs_.erase(found);
  return {};
}

bool GlobalShortcuts::is_registered(const HotKey& key) const { return grabs_.contains(key); }

bool GlobalShortcuts::handle(const _XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return false;
  if (event.xkey.window != root_) return false;
  const unsigned keycode = event.xkey.keycode;
  for (auto& [key, grab] : grabs_) {
    if (grab.keycode != keycode) continue;
    if (event.type == KeyPress) {
      if ((event.xkey.state & kRelevant) != key.modifiers) continue;
      if (grab.down) return true;  // auto-repeat of the held key
      grab.down = true;
      // The callback may unregister this very hot key: call a copy.
      auto callback = grab.callback;
      HotKey fired = key;
      if (callback) callback(fired, HotKeyState::pressed);
      return true;
    }
    // A release matches by key alone: the modifiers may have gone up first.
    if (!grab.down) continue;
    grab.down = false;
    auto callback = grab.callback;
    HotKey fired = key;
    if (callback) callback(fired, HotKeyState::released);
    return true;
  }
  return false;
}

}  // namespace quorbit::desktop::window_shell
