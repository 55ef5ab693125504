// The platform's default shortcuts; see default_shortcuts.h.
#include "core/settings/default_shortcuts.h"

namespace quorbit::core::settings {

const ShortcutDefaults& platform_default_shortcuts() {
  static const ShortcutDefaults defaults;  // the linux conventions name no default shortcut
  return defaults;
}

}  // namespace quorbit::core::settings
