// The shortcut key table and accelerators: every supported key code with the key's
// name in the global-shortcut grammar ("KeyA", "ArrowUp") and the label users see, and
// the conversion of a stored binding into the text the shortcut registration takes.
//
// Accelerator forms: modifier words and the key name joined with "+"
// ("Control+Alt+Shift+Super+Space"); "Fn" for the Fn key alone; "Native:<code>:<mask>"
// for keys only our own key watcher can see (modifier keys, Japanese keys, the ISO
// section key, and anything with the Fn bit).
//
// On X11 each row also names the key's X keysym (the unshifted symbol: "a", "5",
// "Return"); grabs and key watches turn it into the keyboard's key code, and the
// recorder turns a pressed key's symbol back into the stored key code. X11 never
// reports the Fn key, so its row has no keysym. The stored modifier bits map to the X
// modifier masks as control = Control, shift = Shift, option = Mod1 (Alt) and
// command = Mod4 (Super); Fn has no X modifier.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/hot_key_binding.h"

namespace quorbit::core::shortcuts {

struct Key {
  std::string_view code;       // the key's name in the accelerator grammar
  std::uint32_t key_code;      // macOS virtual key code (1000-1002: keys Macs lack)
  std::string_view key_label;  // shown to users
  std::uint32_t keysym;        // X11 keysym of the unshifted key; 0 for Fn (X11 never sees it)
};

// The 118 keys in ascending key-code order. Read-only, shared by all threads.
[[nodiscard]] std::span<const Key> keys();

// The row of a stored key code, or of an X keysym (the first match); null when none.
[[nodiscard]] const Key* find_key(std::uint32_t key_code);
[[nodiscard]] const Key* find_key_by_keysym(std::uint32_t keysym);

// A modifier key's own modifier bit (Command for 54 and 55, Shift for 56 and 60, Option
// for 58 and 61, Control for 59 and 62, Fn for 63); 0 for every other key, Caps Lock too.
[[nodiscard]] std::uint32_t modifier_of_key(std::uint32_t key_code);

// The X core modifier masks (X.h values, kept here so the core needs no X headers).
inline constexpr unsigned kXShift = 1U << 0;    // ShiftMask
inline constexpr unsigned kXLock = 1U << 1;     // LockMask (Caps Lock)
inline constexpr unsigned kXControl = 1U << 2;  // ControlMask
inline constexpr unsigned kXMod1 = 1U << 3;     // Mod1Mask (Alt)
inline constexpr unsigned kXMod4 = 1U << 6;     // Mod4Mask (Super)

// Stored modifier bits to the X mask (Fn dropped) and back (other X bits dropped).
[[nodiscard]] unsigned x_modifiers(std::uint32_t modifiers);
[[nodiscard]] std::uint32_t modifiers_from_x(unsigned x_state);

// The accelerator text, or the sentence that refuses the binding. The label plays no
// part beyond the Escape check.
[[nodiscard]] std::expected<std::string, std::string> accelerator(const settings::HotKeyBinding& binding);

}  // namespace quorbit::core::shortcuts
