// Accelerator texts such as "Control+Alt+KeyR" as a hot key: an X keysym and core
// modifier mask, which the global-shortcut facility (gtk/global_shortcuts.h) grabs.
//
// Grammar: modifier words and one key name joined with "+". Modifiers (ASCII case
// ignored): Control or Ctrl, Alt or Option, Shift, Super or Meta or Command or Cmd, and
// CmdOrCtrl (Control here). The key is a key name of the shortcut key table
// (core/shortcuts: "KeyR", "Space", "F13", "PrintScreen"), except the modifier keys and
// Fn, which a grab cannot take alone.
//
// Pure: no display is needed, so settings can check a shortcut without one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorbit::desktop::window_shell {

struct HotKey {
  unsigned keysym = 0;     // X keysym of the key (unshifted)
  unsigned modifiers = 0;  // X core mask: ShiftMask, ControlMask, Mod1Mask, Mod4Mask only

  friend bool operator==(const HotKey&, const HotKey&) = default;
  friend auto operator<=>(const HotKey&, const HotKey&) = default;
};

// Parses an accelerator; the error is a sentence naming what is wrong.
[[nodiscard]] std::expected<HotKey, std::string> parse_accelerator(std::string_view text);

}  // namespace quorbit::desktop::window_shell
