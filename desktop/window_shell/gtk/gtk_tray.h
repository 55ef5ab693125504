// The tray on GTK: an Ayatana AppIndicator (a StatusNotifierItem whose menu the panel
// reads over DBusMenu; where no panel watches for items, an XEmbed icon of our own in the
// tray, made through the indicator's fallback, which opens the menu itself). Its menu is one GtkMenu for the tray's
// life: a new menu is brought into it item by item, so an item that stays keeps the number the panel knows it by, and a
// click on a menu the panel read just before the change still reaches it.
//
// The icon image is written as a PNG into a private folder (0700) under
// $XDG_RUNTIME_DIR that serves as the indicator's icon theme path; each new image gets a
// new name, so a panel never keeps showing an old one from its cache. The folder goes
// with the tray.
//
// A template image is a glyph drawn in the panel's own colours, so that it reads on dark
// and light panels alike: its neutral pixels (black through grey) take an ink, its
// coloured ones (a badge) keep their colour. It is named "…-symbolic", so that
// StatusNotifierItem hosts that draw such icons in their text colour do; the ink is the
// theme's text colour, until on an XEmbed tray (where the indicator falls back to an
// icon of its own in the tray) the colour the tray shows around the icon has been read
// off the screen: then white or near-black, whichever stands out more from it.
//
// Menu items are image menu items, so the menu exporter passes their theme icons on to
// the panel.
//
// Clicks on the icon itself: the panel (or our XEmbed icon) opens the menu on the left
// and right buttons and never tells us. A middle click (SecondaryActivate) reaches the icon handler as a
// middle-button click and a scroll over the icon as a scroll; nothing else arrives.
//
// Threading: main thread only, like the rest of GTK.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::desktop::window_shell {

class GtkTray final : public Tray {
 public:
  // Fails when the icon folder cannot be made or the image written.
  static std::expected<std::shared_ptr<GtkTray>, ShellError> create(const AppHandle& app, TraySpec spec);
  ~GtkTray() override;

  const std::string& id() const override { return id_; }
  std::expected<void, ShellError> set_menu(Menu menu) override;
  const Menu& menu() const override { return menu_; }
  std::expected<void, ShellError> set_icon(const TrayImage& image, bool is_template) override;
  void set_title(std::string_view title) override;
  void set_tooltip(std::string_view tooltip) override;
  std::expected<void, ShellError> set_item_icons(const std::vector<std::optional<std::string>>& icons) override;

  // The PNG file the indicator shows now.
  std::filesystem::path icon_file() const;
  // The indicator's label (its title text beside the icon) and title (its tooltip).
  std::string label() const;
  std::string title() const;

  struct Native;

 private:
  GtkTray(const AppHandle& app, TraySpec spec);
  std::string id_;
  Menu menu_;
  std::unique_ptr<Native> native_;
};

// Key presses in our windows that stand for menu items ("CmdOrCtrl+Q" → the item "quit"):
// each chosen accelerator calls the handler with its item id. Installed once per process;
// a later call replaces the list.
void install_window_accelerators(const AppHandle& app, const Menu& items, MenuHandler handler);

}  // namespace quorbit::desktop::window_shell
