// The tray icon, its menu and the texts the menu shows.
//
// Threading: the icon and menu texts are pure answers, safe on any thread.
// update_video_indicator posts its work to the main thread without waiting; the other
// operations that touch the icon run on the main thread through main_thread.h and wait.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

using ShellResult = std::expected<void, desktop::window_shell::ShellError>;

// A tray icon of the shell, by its identifier ("main").
struct TrayIcon {
  std::string id = "main";
};

// The 48 × 48 tray glyph, black on transparent; update adds the round dot of an
// available update. Drawn once into static storage, so the image can be lent out.
StaticImage tray_glyph(bool update);

class Tray {
 public:
  virtual ~Tray() = default;

  /*   1 */ virtual std::chrono::milliseconds menu_capture_delay();
  /*   3 */ virtual void update_video_indicator(const desktop::window_shell::AppHandle& app, std::string_view title,
                                                std::string_view tooltip);
  /*   6 */ virtual StaticImage tray_icon();
  /*   7 */ virtual StaticImage tray_update_icon();
  /*   8 */ virtual ShellResult mark_tray_update(const TrayIcon& tray, bool available) = 0;
  /*   9 */ virtual bool tray_icon_is_template() = 0;
  /*  10 */ virtual ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) = 0;
  /*  11 */ virtual bool tray_menu_on_left_click();
  /*  12 */ virtual std::string tray_menu_label(std::string_view label, std::string_view binding_display);
  /*  13 */ virtual std::string menu_text(std::string_view text);
  /*  14 */ virtual std::string tray_quit_accelerator();
};

}  // namespace quorbit::platform
