// The shortcut key table and accelerators: every supported key code with the key's
// name in the global-shortcut grammar ("KeyA", "ArrowUp") and the label users see, and
// the conversion of a stored binding into the text the shortcut registration takes.
//
// Accelerator forms: modifier words and the key name joined with "+"
// ("Control+Alt+Shift+Super+Space"); "Fn" for the Fn key alone; "Native:<code>:<mask>"
// for keys only our own key watcher can see (modifier keys, Japanese keys, the ISO
// section key, and anything with the Fn bit).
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
};

// The 118 keys in ascending key-code order. Read-only, shared by all threads.
[[nodiscard]] std::span<const Key> keys();

// The accelerator text, or the sentence that refuses the binding. The label plays no
// part beyond the Escape check.
[[nodiscard]] std::expected<std::string, std::string> accelerator(const settings::HotKeyBinding& binding);

}  // namespace quorbit::core::shortcuts
