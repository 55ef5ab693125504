// The Linux platform's debug report and application icons. See linux_platform.h.
//
// The debug report, one fact a line:
//   generated: <UTC time, RFC 3339>
//   OS: <PRETTY_NAME of os-release>, <kernel name> <release>
//   active: <a window of ours has focus> display: <DISPLAY> window manager: <name or none>
//   compositor: <yes|no> screen capture: X11 grabs
//   screen <i>: <RandR output> (x, y, width, height), visible (…), scale <factor>
//   activity panel: visible=<bool> key=<bool> frame=(x, y, width, height)   (when made)
//   signature unavailable: Linux programs carry no code signature
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <chrono>
#include <fstream>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/ids/ids.h"
#include "desktop/platform/linux/applications/applications_backend.h"
#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/session/session_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace {

std::string os_name() {
  std::ifstream release("/etc/os-release");
  std::string line, pretty = "Linux";
  while (std::getline(release, line))
    if (line.starts_with("PRETTY_NAME=")) {
      pretty = line.substr(12);
      if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    }
  utsname u{};
  if (uname(&u) == 0) pretty += fmt::format(", {} {}", u.sysname, u.release);
  return pretty;
}

std::string rect(int x, int y, int w, int h) {
  return fmt::format("({:.1f}, {:.1f}, {:.1f}, {:.1f})", double(x), double(y), double(w), double(h));
}

// The window manager's name (_NET_WM_NAME of the _NET_SUPPORTING_WM_CHECK window).
std::string window_manager(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return "none";
  const char* name = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
  return name && std::string_view(name) != "unknown" ? name : "none";
}

}  // namespace

Result<std::string> linux_platform::SessionBackend::debug_report(const desktop::window_shell::AppHandle& app) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string report = fmt::format("generated: {:%Y-%m-%dT%H:%M:%SZ}\nOS: {}\n", now, os_name());
  auto native = on_main(app, [app](MainThreadToken) -> Result<std::string> {
    std::string text;
    GdkDisplay* display = gdk_display_get_default();
    bool active = false;
    for (const auto& info : app.windows()) active = active || info.focused;
    const char* name = display ? gdk_display_get_name(display) : "none";
    text += fmt::format("active: {} display: {} window manager: {}\n", active, name ? name : "none",
                        display ? window_manager(display) : "none");
    GdkScreen* screen = display ? gdk_display_get_default_screen(display) : nullptr;
    text += fmt::format("compositor: {} screen capture: X11 grabs\n",
                        screen && gdk_screen_is_composited(screen) ? "yes" : "no");
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle g, w;
      gdk_monitor_get_geometry(monitor, &g);
      gdk_monitor_get_workarea(monitor, &w);
      const char* model = gdk_monitor_get_model(monitor);
      text += fmt::format("screen {}: {} {}, visible {}, scale {}\n", i, model ? model : "unnamed",
                          rect(g.x, g.y, g.width, g.height), rect(w.x, w.y, w.width, w.height),
                          gdk_monitor_get_scale_factor(monitor));
    }
    auto* gtk = app.backend().gtk();
    if (GtkWindow* panel = gtk ? gtk->native_window("activity") : nullptr) {
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(panel, &x, &y);
      gtk_window_get_size(panel, &width, &height);
      text +=
          fmt::format("activity panel: visible={} key={} frame={}\n", bool(gtk_widget_get_visible(GTK_WIDGET(panel))),
                      bool(gtk_window_is_active(panel)), rect(x, y, width, height));
    }
    return text;
  });
  if (!native) return std::unexpected(native.error());
  return report + *native + "signature unavailable: Linux programs carry no code signature\n";
}

// The icon of the application with that desktop-file id ("org.gnome.Nautilus", with or
// without ".desktop") at 64 pixels, as a PNG data URL; none when no such application or
// icon is installed. GTK's icon theme lives on the main thread.
std::optional<std::string> linux_platform::ApplicationsBackend::library_source_icon(std::string_view bundle_id) {
  auto app = session_->running_app();
  if (!app || bundle_id.empty()) return std::nullopt;
  std::string id(bundle_id);
  if (!id.ends_with(".desktop")) id += ".desktop";
  auto icon = on_main(*app, [id](MainThreadToken) -> Result<std::optional<std::string>> {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return std::optional<std::string>();
    std::optional<std::string> url;
    if (GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info))) {
      GtkIconInfo* found =
          gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), gicon, 64, GTK_ICON_LOOKUP_FORCE_SIZE);
      GdkPixbuf* pixels = found ? gtk_icon_info_load_icon(found, nullptr) : nullptr;
      gchar* png = nullptr;
      gsize size = 0;
      if (pixels && gdk_pixbuf_save_to_buffer(pixels, &png, &size, "png", nullptr, nullptr)) {
        url = "data:image/png;base64," + core::base64_encode(std::string_view(png, size));
        g_free(png);
      }
      if (pixels) g_object_unref(pixels);
      if (found) g_object_unref(found);
    }
    g_object_unref(info);
    return url;
  });
  return icon ? *icon : std::nullopt;
}

}  // namespace quorbit::platform
