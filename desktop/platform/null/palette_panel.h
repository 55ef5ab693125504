// The clipboard palette's panel on a platform without a display: offered, shown by its page alone.
//
// Threading: as the interface (palette_panel.h); thread-safe.
#pragma once

#include "desktop/platform/palette_panel.h"

namespace quorbit::platform::null {

class PalettePanel : public platform::PalettePanel {
 public:
  bool supports_clipboard_palette() override;
  Result<> configure_palette_window(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<std::pair<double, double>> present_palette_window(const desktop::window_shell::AppHandle& app,
                                                           std::string_view label, double width, double height,
                                                           double min_width, double min_height) override;
  bool palette_window_is_key_on_active_space(const desktop::window_shell::AppHandle& app,
                                             std::string_view label) override;
  Result<> retake_palette_keyboard(const desktop::window_shell::AppHandle& app, std::string_view label) override;
};

}  // namespace quorbit::platform::null
