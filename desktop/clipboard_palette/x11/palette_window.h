// The clipboard palette's window on X11: an undecorated, kept-above, sticky RGBA window
// centred in the work area of the pointer's monitor, parked off the screen between
// showings and shown veiled until its page has drawn (palette_window.cpp says how).
//
// Threading: as the kind: operations may be called from any thread; the window work runs
// on the main thread through main_thread.h.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "desktop/platform/palette_panel.h"

namespace quorbit::desktop::clipboard_palette::x11 {

class PaletteWindow : public platform::PalettePanel {
 public:
  bool supports_clipboard_palette() override;
  platform::Result<> configure_palette_window(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<std::pair<double, double>> present_palette_window(const window_shell::AppHandle& app,
                                                                     std::string_view label, double width,
                                                                     double height, double min_width,
                                                                     double min_height) override;
  bool palette_window_is_key_on_active_space(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<> retake_palette_keyboard(const window_shell::AppHandle& app, std::string_view label) override;
};

// On the main thread: calls `done` there once the palette's page says its list is drawn
// (the page is asked again while it has not set itself up), at once without a native
// palette, and after 4 s at most.
void when_page_drawn(const window_shell::AppHandle& app, std::string_view label, std::move_only_function<void()> done);

}  // namespace quorbit::desktop::clipboard_palette::x11
