// The shortcuts a fresh settings file (and a reset of all shortcuts) receives on this
// platform: the "defaultShortcuts" of the platform conventions' linux entry, keyed by
// the pages' snake_case setting names. The linux entry names none, so every shortcut
// keeps the default of its key.
#pragma once

#include <map>
#include <string>

#include "core/settings/hot_key_binding.h"

namespace quorbit::core::settings {

using ShortcutDefaults = std::map<std::string, HotKeyBinding>;  // ascending key order

[[nodiscard]] const ShortcutDefaults& platform_default_shortcuts();

}  // namespace quorbit::core::settings
