// The scrolling capture's shade panels. See area_shade.h.
#include "desktop/scroll_capture/x11/area_shade.h"

// Before GDK's X11 header, whose Xlib macros (Status) clash with its names. This file
// leads its folder's batch (bar.cpp, after it, brings Xlib in), so it reads it first.
#include "core/video/overlay_geometry.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <mutex>

#include "desktop/platform/linux/linux_session.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "desktop/platform/main_thread.h"

namespace quorbit::desktop::scroll_capture::x11 {

using core::geometry::Rect;
using platform::MainThreadToken;

struct AreaShade::Panels {
  std::vector<GtkWidget*> windows;  // main thread only

  std::mutex ids_mutex;
  std::vector<unsigned long> ids;  // X window ids, under ids_mutex
};

namespace {

constexpr double dim_alpha = 0.4;
constexpr double hole_margin = 1;

gboolean draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, dim_alpha);
  cairo_paint(cr);
  return TRUE;
}

GtkWidget* panel(const core::geometry::Rect& piece) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(window), "Quorbit scrolling capture area");
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  // GTK places windows in points, the unit of the pieces.
  gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(piece.x)), static_cast<int>(std::lround(piece.y)));
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(piece.width)),
                              static_cast<int>(std::lround(piece.height)));
  gtk_widget_set_size_request(window, static_cast<int>(std::lround(piece.width)),
                              static_cast<int>(std::lround(piece.height)));
  g_signal_connect(window, "draw", G_CALLBACK(draw), nullptr);
  gtk_widget_realize(window);
  // Click-through: an empty input shape sends every pointer event to what lies below.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, empty);
  cairo_region_destroy(empty);
  gtk_widget_show(window);
  return window;
}

// Closes every panel and empties the id list. Main thread.
void close(AreaShade::Panels& panels) {
  for (GtkWidget* window : panels.windows) gtk_widget_destroy(window);
  panels.windows.clear();
  std::lock_guard lock(panels.ids_mutex);
  panels.ids.clear();
}

// Replaces the shade with one around `selection` (points) on the display that shows most
// of it; nothing when no display does. `displays` are the monitors in points. Main thread.
void present(AreaShade::Panels& panels, const Rect& selection, const std::vector<Rect>& displays) {
  close(panels);
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !gdk_screen_is_composited(screen)) return;
  std::vector<core::geometry::Rect> frames;
  for (const auto& d : displays) frames.push_back({d.x, d.y, d.width, d.height});
  const core::geometry::Rect hole{selection.x, selection.y, selection.width, selection.height};
  auto index = core::video::display_for(hole, frames);
  if (!index) return;
  std::vector<unsigned long> shown;
  for (const auto& piece : core::video::shade_layout(frames[*index], hole, hole_margin)) {
    GtkWidget* window = panel(piece);
    panels.windows.push_back(window);
    if (GdkWindow* gdk = gtk_widget_get_window(window); gdk && GDK_IS_X11_WINDOW(gdk))
      shown.push_back(GDK_WINDOW_XID(gdk));
  }
  std::lock_guard lock(panels.ids_mutex);
  panels.ids = std::move(shown);
}

}  // namespace

AreaShade::AreaShade(platform::linux_platform::LinuxSession& session)
    : session_(session), panels_(std::make_shared<Panels>()) {
  session_.set_scroll_shade_windows([panels = panels_] {
    std::lock_guard lock(panels->ids_mutex);
    return panels->ids;
  });
}

AreaShade::~AreaShade() = default;

platform::Result<> AreaShade::present_scroll_shade(const window_shell::AppHandle& app, const Rect& selection) {
  std::vector<Rect> displays;
  if (auto backend = session_.capture_backend()) {
    const double scale = backend->screen().scale();
    for (const auto& m : backend->screen().monitors()) displays.push_back(platform::x11::monitor_points(m, scale));
  }
  return platform::on_main(app, [&](MainThreadToken) -> platform::Result<> {
    present(*panels_, selection, displays);
    return {};
  });
}

void AreaShade::clear_scroll_shade(const window_shell::AppHandle& app) {
  platform::post_to_main(app, [panels = panels_](MainThreadToken) { close(*panels); });
}

}  // namespace quorbit::desktop::scroll_capture::x11
