// The tray icon on GTK. See tray_icon.h.
#include "desktop/tray/x11/tray_icon.h"

#include <utility>

#include "desktop/window_shell/gtk/gtk_backend.h"
#include "desktop/window_shell/gtk/gtk_tray.h"

namespace quorbit::desktop::tray::x11 {

// Asks the app whether its backend is GTK and hands menu accelerators and the tray description on
// to the window shell. No state is kept here, and the other two functions do not check has_display
// themselves.
bool has_display(const window_shell::AppHandle& app) { return app.backend().gtk() != nullptr; }

void install_window_accelerators(const window_shell::AppHandle& app, const window_shell::Menu& items,
                                 window_shell::MenuHandler handler) {
  window_shell::install_window_accelerators(app, items, std::move(handler));
}

std::expected<std::shared_ptr<window_shell::Tray>, window_shell::ShellError> create_tray_icon(
    const window_shell::AppHandle& app, window_shell::TraySpec spec) {
  auto tray = window_shell::GtkTray::create(app, std::move(spec));
  // The result is dereferenced below, so a failed creation has to leave here.
  if (!tray) return std::unexpected(tray.error());
  return std::shared_ptr<window_shell::Tray>(std::move(*tray));
}

}  // namespace quorbit::desktop::tray::x11
