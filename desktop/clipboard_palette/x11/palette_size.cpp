// The palette's window size on GTK. See palette_size.h.
#include "desktop/clipboard_palette/x11/palette_size.h"

#include <gtk/gtk.h>

#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::clipboard_palette::x11 {

std::optional<Size> inner_size(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  // A null backend becomes a null window here, so the single check below covers both cases.
  GtkWindow* window = gtk ? gtk->native_window(label) : nullptr;
  if (!window) return std::nullopt;
  int width = 0, height = 0;
  // GTK reports application pixels, before the monitor's scale factor, so the integers go into
  // Size without any conversion.
  gtk_window_get_size(window, &width, &height);
  return Size{double(width), double(height)};
}

}  // namespace quorbit::desktop::clipboard_palette::x11
