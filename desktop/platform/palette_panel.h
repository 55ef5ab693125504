// The clipboard palette's window: whether the platform has one, showing it, and its
// keyboard.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
#pragma once

#include <string_view>
#include <utility>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class PalettePanel {
 public:
  virtual ~PalettePanel() = default;

  /*  47 */ virtual bool supports_clipboard_palette() = 0;
  /*  48 */ virtual Result<> configure_palette_window(const desktop::window_shell::AppHandle& app,
                                                      std::string_view label) = 0;
  /*  49 */ virtual Result<std::pair<double, double>> present_palette_window(
      const desktop::window_shell::AppHandle& app, std::string_view label, double width, double height,
      double min_width, double min_height) = 0;
  /*  50 */ virtual bool palette_window_is_key_on_active_space(const desktop::window_shell::AppHandle& app,
                                                               std::string_view label) = 0;
  /*  51 */ virtual Result<> retake_palette_keyboard(const desktop::window_shell::AppHandle& app,
                                                     std::string_view label) = 0;
};

}  // namespace quorbit::platform
