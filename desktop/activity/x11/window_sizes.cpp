// Window sizes on GTK. See window_sizes.h.
#include "desktop/activity/x11/window_sizes.h"

#include <gtk/gtk.h>

#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::activity::x11 {

// Finds the native window by its label and converts GTK's logical size to device pixels with the
// window's scale factor: 400 by 300 at scale 2 gives 800 by 600.
std::optional<std::pair<int, int>> device_size(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  GtkWindow* window = gtk ? gtk->native_window(label) : nullptr;
  if (window == nullptr) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return std::pair{width * scale, height * scale};
}

}  // namespace quorbit::desktop::activity::x11
