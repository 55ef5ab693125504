// The tray icon on the panel, made by the GTK shell (window_shell/gtk/gtk_tray.h): the
// tray feature builds its menu and icon, this makes them into the indicator and ties the
// menu items' accelerators to our windows' keys.
//
// Threading: main thread, like GTK.
#pragma once

#include <expected>
#include <memory>

#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::desktop::tray::x11 {

// Whether the application draws its windows with GTK: only then is there a display and
// so a panel to show a tray icon on.
bool has_display(const window_shell::AppHandle& app);

// Key presses in our windows that stand for the items (window_shell::install_window_accelerators).
void install_window_accelerators(const window_shell::AppHandle& app, const window_shell::Menu& items,
                                 window_shell::MenuHandler handler);

// The indicator for the tray description; fails when its icon cannot be written.
std::expected<std::shared_ptr<window_shell::Tray>, window_shell::ShellError> create_tray_icon(
    const window_shell::AppHandle& app, window_shell::TraySpec spec);

}  // namespace quorbit::desktop::tray::x11
