// The Linux platform's pointer over the colour picker: its work runs on the main thread
// through on_main.
#include <gdk/gdk.h>

#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::platform {

// The pointer relative to a rectangle of the screen (top-left origin, as X11's own).
std::optional<Point> LinuxBackend::color_picker_pointer(const AppHandle& app, const Rect& frame) {
  auto position = on_main(app, [frame](MainThreadToken) -> Result<std::optional<Point>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::optional<Point>();
    int px = 0, py = 0;
    gdk_window_get_device_position(gdk_get_default_root_window(),
                                   gdk_seat_get_pointer(gdk_display_get_default_seat(display)), &px, &py, nullptr);
    double x = px - frame.x, y = py - frame.y;
    if (x < 0 || x >= frame.width || y < 0 || y >= frame.height) return std::optional<Point>();
    return std::optional<Point>(Point{x, y});
  });
  return position ? *position : std::nullopt;
}

}  // namespace quorbit::platform
