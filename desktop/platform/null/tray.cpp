// The null tray. See tray.h.
#include "desktop/platform/null/tray.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Answers the tray operations without touching the icon or menu it is given: both updates drop
// their arguments and return `nothing` under their operation's name, while the template question
// is a constant true.
ShellResult Tray::mark_tray_update(const TrayIcon& tray, bool available) {
  (void)tray;
  (void)available;
  return nothing<ShellResult>("mark_tray_update");
}

bool Tray::tray_icon_is_template() { return true; }

ShellResult Tray::set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) {
  (void)tray;
  (void)item_ids;
  return nothing<ShellResult>("set_tray_menu_icons");
}

}  // namespace quorbit::platform::null
