// The tray of a platform without a display: the menu is left as it is, and the icon is the template glyph.
//
// Threading: as the interface (tray.h); thread-safe.
#pragma once

#include "desktop/platform/tray.h"

namespace quorbit::platform::null {

class Tray : public platform::Tray {
 public:
  ShellResult mark_tray_update(const TrayIcon& tray, bool available) override;
  bool tray_icon_is_template() override;
  ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) override;
};

}  // namespace quorbit::platform::null
