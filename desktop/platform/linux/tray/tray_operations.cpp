// The tray's platform operations on Linux: the update badge, the menu items' icons, the
// recording indicator, the menu's capture delay and the windows' icon choice.
#include <gtk/gtk.h>

#include <cmath>

#include "core/dock_icon/dock_icon.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/session/session_backend.h"
#include "desktop/platform/linux/tray/dock_icons.h"
#include "desktop/platform/linux/tray/symbols.h"
#include "desktop/platform/linux/tray/tray_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::platform {

namespace {

using desktop::window_shell::TrayImage;
using desktop::window_shell::Trays;

std::shared_ptr<desktop::window_shell::Tray> find_tray(const std::optional<desktop::window_shell::AppHandle>& app,
                                                       const std::string& id) {
  if (!app) return nullptr;
  auto trays = app->try_state<Trays>();
  return trays ? trays->find(id) : nullptr;
}

// The symbol of each menu item id; the icon theme's glyph is found by the symbol.
std::optional<std::string_view> item_symbol(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"capture-region", "crop"},
      {"capture-window", "macwindow"},
      {"capture-full", "display"},
      {"capture-scrolling", "rectangle.expand.vertical"},
      {"capture-text", "textformat"},
      {"pick-color", "paintpalette"},
      {"voice-capture", "mic"},
      {"record-video", "video"},
      {"pause-video", "pause.fill"},
      {"resume-video", "play.fill"},
      {"stop-video", "stop.fill"},
      {"saving-video", "hourglass"},
      {"clipboard-history", "list.clipboard"},
      {"library", "books.vertical"},
      {"editor", "pencil"},
      {"close-all-cards", "xmark.rectangle"},
      {"breaks", "eye"},
      {"check-updates", "arrow.down.circle"},
      {"onboarding", "sparkles"},
      {"settings", "gearshape"},
      {"activity", "clock.arrow.circlepath"},
      {"quit", "power"},
  };
  for (const auto& [item, symbol] : table)
    if (item == id) return symbol;
  return std::nullopt;
}

// The update variant: the glyph with the blue dot, anti-aliased, in its top-right corner.
// It stays a template: the tray inks the glyph's black for the panel and keeps the dot
// blue (see gtk_tray.h).
TrayImage badged(StaticImage glyph) {
  TrayImage image{glyph.width, glyph.height, std::string(std::size_t(glyph.width) * glyph.height * 4, '\0')};
  const double t = glyph.height / 48.0, r = 7 * t, cx = 36 * t, cy = 12 * t;
  auto* out = reinterpret_cast<std::uint8_t*>(image.rgba.data());
  for (std::uint32_t y = 0; y < glyph.height; ++y) {
    for (std::uint32_t x = 0; x < glyph.width; ++x) {
      // Coverage of the dot by 4 × 4 samples of the pixel.
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) inside += std::hypot(x + (sx + 0.5) / 4 - cx, y + (sy + 0.5) / 4 - cy) <= r;
      double dot = inside / 16.0;
      double a = glyph.pixels[(y * glyph.width + x) * 4 + 3] / 255.0;
      double blue[3] = {10 / 255.0, 132 / 255.0, 1.0};
      double alpha = dot + a * (1 - dot);
      auto* p = out + (y * glyph.width + x) * 4;
      for (int c = 0; c < 3; ++c) p[c] = alpha > 0 ? std::uint8_t(std::lround(blue[c] * dot / alpha * 255)) : 0;
      p[3] = std::uint8_t(std::lround(alpha * 255));
    }
  }
  return image;
}

TrayImage copy(StaticImage glyph) {
  return {glyph.width, glyph.height,
          std::string(reinterpret_cast<const char*>(glyph.pixels), std::size_t(glyph.width) * glyph.height * 4)};
}

// Scales a decoded image to an edge, for the windows' icon list.
GdkPixbuf* scaled(GdkPixbuf* source, int edge) { return gdk_pixbuf_scale_simple(source, edge, edge, GDK_INTERP_HYPER); }

// The icons as the default of new windows and on every open one: a window realised
// before does not always take a new default.
void use_icons(GList* icons) {
  gtk_window_set_default_icon_list(icons);
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) gtk_window_set_icon_list(GTK_WINDOW(w->data), icons);
  g_list_free(windows);
}

}  // namespace

linux_platform::TrayBackend::TrayBackend(std::shared_ptr<linux_platform::LinuxSession> session)
    : session_(std::move(session)) {}

// The panel closes its menu and repaints before the screen is read.
std::chrono::milliseconds linux_platform::TrayBackend::menu_capture_delay() { return std::chrono::milliseconds(300); }

bool linux_platform::TrayBackend::tray_icon_is_template() { return true; }

void linux_platform::TrayBackend::update_video_indicator(const desktop::window_shell::AppHandle& app,
                                                         std::string_view title, std::string_view tooltip) {
  post_to_main(app, [app, title = std::string(title), tooltip = std::string(tooltip)](MainThreadToken) {
    auto tray = find_tray(app, "main");
    if (!tray) return;
    tray->set_title(title);
    tray->set_tooltip(tooltip);
  });
}

ShellResult linux_platform::TrayBackend::mark_tray_update(const TrayIcon& icon, bool available) {
  auto app = session_->running_app();
  if (!find_tray(app, icon.id)) return {};
  auto glyph = available ? tray_update_icon() : tray_icon();
  auto done = on_main(*app, [app, id = icon.id, glyph, available](MainThreadToken) -> Result<> {
    auto tray = find_tray(app, id);
    if (!tray) return {};
    auto set = tray->set_icon(available ? badged(glyph) : copy(glyph), true);
    if (!set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
  if (!done) return std::unexpected(desktop::window_shell::ShellError{done.error().display()});
  return {};
}

ShellResult linux_platform::TrayBackend::set_tray_menu_icons(const TrayIcon& icon,
                                                             const std::vector<std::string>& item_ids) {
  auto app = session_->running_app();
  if (!find_tray(app, icon.id)) return {};
  auto done = on_main(*app, [app, id = icon.id, item_ids](MainThreadToken) -> Result<> {
    auto tray = find_tray(app, id);
    // Ids of another menu than the one shown give no icons at all.
    if (!tray || item_ids.empty() || item_ids.size() != tray->menu().size()) return {};
    std::vector<std::optional<std::string>> icons;
    for (const auto& item : item_ids) {
      auto symbol = item_symbol(item);
      auto name = symbol ? linux_symbols::theme_icon(*symbol) : std::nullopt;
      icons.push_back(name ? std::optional<std::string>(std::string(*name) + "-symbolic") : std::nullopt);
    }
    if (auto set = tray->set_item_icons(icons); !set) return std::unexpected(PlatformError(set.error()));
    return {};
  });
  if (!done) return std::unexpected(desktop::window_shell::ShellError{done.error().display()});
  return {};
}

Result<> linux_platform::SessionBackend::set_dock_icon(const desktop::window_shell::AppHandle& app,
                                                       std::string_view choice) {
  auto png = linux_platform::dock_icon_png(choice);
  post_to_main(app, [png](MainThreadToken) {
    // The program's own icon, as the window shell set it, is kept for "default".
    static GList* own = [] {
      GList* list = gtk_window_get_default_icon_list();
      g_list_foreach(
          list, [](gpointer icon, gpointer) { g_object_ref(icon); }, nullptr);
      return list;
    }();
    if (png.empty()) {
      use_icons(own);
      return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), gssize(png.size()), nullptr);
    GdkPixbuf* tile = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (tile == nullptr) return;
    GList* icons = nullptr;
    for (int edge : {16, 24, 32, 48, 64, 128, 256}) icons = g_list_append(icons, scaled(tile, edge));
    g_object_unref(tile);
    use_icons(icons);
    g_list_free_full(icons, g_object_unref);
  });
  return {};
}

}  // namespace quorbit::platform
