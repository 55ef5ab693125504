// The null palette panel. See palette_panel.h.
#include "desktop/platform/null/palette_panel.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Offers the clipboard palette while doing no window work for it: the window calls drop their
// arguments and return what the shared nothing helper gives for their return type, passing their
// own name. No state is kept, so the calls need no lock and no order.
bool PalettePanel::supports_clipboard_palette() { return true; }

Result<> PalettePanel::configure_palette_window(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("configure_palette_window");
}

Result<std::pair<double, double>> PalettePanel::present_palette_window(const desktop::window_shell::AppHandle& app,
                                                                       std::string_view label, double width,
                                                                       double height, double min_width,
                                                                       double min_height) {
  (void)app;
  (void)label;
  (void)width;
  (void)height;
  (void)min_width;
  (void)min_height;
  // The template argument is the whole Result, not the pair inside it, so it must match the return
  // type exactly.
  return nothing<Result<std::pair<double, double>>>("present_palette_window");
}

bool PalettePanel::palette_window_is_key_on_active_space(const desktop::window_shell::AppHandle& app,
                                                         std::string_view label) {
  (void)app;
  (void)label;
  // A plain bool has no room for an error, so the caller sees only yes or no here.
  return nothing<bool>("palette_window_is_key_on_active_space");
}

Result<> PalettePanel::retake_palette_keyboard(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("retake_palette_keyboard");
}

}  // namespace quorbit::platform::null
