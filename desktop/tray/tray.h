// The tray icon "main" and its menu, and what choosing an item does.
//
// The menu is rebuilt whole from the settings and the features' states whenever
// something it shows changes, never edited. From top to bottom:
//
//   [recording items, separator]          by the recording's tray mode
//   Voice Capture — Hold                  disabled; always with its shortcut
//   Capture Region, Capture Window, Capture Screen, Scrolling Capture…,
//   [Record Video…]                       only while no recording runs
//   Capture Text, Pick Color, separator
//   Open Library, Open Editor, [Clipboard History…], Settings, Activity Log, separator
//   [Close All Cards, separator]          while cards can be closed
//   [Breaks submenu, separator]           while the break reminders offer one
//   Getting Started…, Check for Updates…, separator, Quit Quorbit
//
// Items with a global shortcut show it after three spaces in the Linux words
// ("Capture Region   Ctrl+Alt+R"). There is no application menu bar on Linux: what the
// macOS application menu offers is here ("Activity Log" among it), "Quit Quorbit"
// (Ctrl+Q) and "Settings…" (Ctrl+comma) are accelerators of our windows, and "Scrolling
// Capture…" is in the tray menu only.
//
// Threading: build_tray runs on the main thread at launch. The refresh operations may be
// called from any thread: each builds and sets the menu under one lock, reading the
// settings and feature states inside it, and the menu reaches the main thread in the
// order of the lock, so an older state never replaces a newer one. The handlers run on
// the main thread and start anything slow in the background.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/settings/snapshot.h"
#include "desktop/ports/tray.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::desktop::tray {

// A binding in the Linux words: Ctrl, Alt, Shift, Super, Fn in that order, then the
// key's label, joined by "+".
std::string shortcut_label(const core::settings::HotKeyBinding& binding);

// The tray menu for these settings and the features' states now.
window_shell::Menu tray_menu(const window_shell::AppHandle& app, const core::settings::Settings& settings);

// Managed by build_tray once the icon exists: offers the other features the menu's
// refresh, each operation calling the function of its name below.
struct TrayState : ports::TrayRefresh {
  using provides = window_shell::Offers<ports::TrayRefresh>;

  [[nodiscard]] std::expected<void, std::string> refresh_shortcuts(const window_shell::AppHandle& app,
                                                                   const core::settings::Settings& settings) override;
  void refresh_notice(const window_shell::AppHandle& app) override;
};

// Makes the tray icon with its menu and the windows' menu accelerators. Without a tray
// back end (no display) there is no icon, and that is no failure; with the icon it
// manages the TrayState.
[[nodiscard]] std::expected<void, std::string> build_tray(const window_shell::AppHandle& app);

// Brings the icon (update badge) and the menu up to date; failures are printed.
void refresh_tray_notice(const window_shell::AppHandle& app);
// Rebuilds the menu; the error is the sentence. Without the icon: nothing, success.
[[nodiscard]] std::expected<void, std::string> refresh_tray_shortcuts(const window_shell::AppHandle& app,
                                                                      const core::settings::Settings& settings);
// Gives the menu's top-level items their icons; failures are printed. Main thread.
void set_tray_menu_icons(const window_shell::AppHandle& app, const window_shell::Tray& tray,
                         const window_shell::Menu& menu);

// An item was chosen in the tray menu or by its window accelerator. Main thread.
void handle_menu_event(const window_shell::AppHandle& app, const std::string& id);
// A pointer event on the icon. Main thread.
void handle_tray_icon_event(const window_shell::AppHandle& app, const window_shell::TrayIconEvent& event);

}  // namespace quorbit::desktop::tray
