// The Linux platform's native card operations: each runs its work on the main thread
// through on_main (cards.h). Cards are native on X11; QUORBIT_WEB_CARDS=1 keeps them on
// the web-card path (for tests of that path).
#include <gdk/gdk.h>

#include <cstdlib>
#include <cstring>

#include "desktop/platform/linux/cards/cards.h"
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/preview/preview_windows.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/web_cards.h"

namespace quorbit::platform {

bool LinuxBackend::draws_cards() {
  const char* web = std::getenv("QUORBIT_WEB_CARDS");
  return !(web && std::strcmp(web, "1") == 0);
}

Result<> LinuxBackend::prepare_cards(const AppHandle& app) {
  return on_main(app, [app](MainThreadToken) { return linux_cards::prepare(app); });
}

Result<> LinuxBackend::show_card(const AppHandle& app, std::string_view label, const CardContent& content) {
  return on_main(
      app, [app, id = std::string(label), content](MainThreadToken) { return linux_cards::show(app, id, content); });
}

Result<> LinuxBackend::update_card(const AppHandle& app, std::string_view label, const CardContent& content) {
  return on_main(
      app, [app, id = std::string(label), content](MainThreadToken) { return linux_cards::update(app, id, content); });
}

Result<> LinuxBackend::place_card_column(const AppHandle& app, const std::vector<std::string>& labels, double x,
                                         double y) {
  if (!draws_cards())
    return on_main(app,
                   [app, labels, x, y](MainThreadToken) { return linux_preview::place_column(app, labels, x, y); });
  return on_main(app, [app, labels, x, y](MainThreadToken) { return linux_cards::place(app, labels, x, y); });
}

// The column is asked first; a label that is no native card names a preview window.
Result<> LinuxBackend::dismiss_card(const AppHandle& app, std::string_view label) {
  auto native = on_main(
      app, [app, id = std::string(label)](MainThreadToken) -> Result<bool> { return linux_cards::dismiss(app, id); });
  if (!native) return std::unexpected(native.error());
  if (*native) return {};
  return web_cards::dismiss_web_card(app, label);
}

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
