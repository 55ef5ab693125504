// The recording guidance on X11: one undecorated, click-through panel over the recorded
// display, drawn with Cairo (the dimmed strips around a recorded area, its corner
// brackets in the highlight colour, and the countdown badge whose ring drains over each
// second), and the placing of the floating recording controls beside the area. The
// geometry is core/video/overlay_geometry; its panel coordinates are y-up, the panel's
// drawing here y-down.
//
// Generations: a present of an older generation, or of a generation already cleared,
// does nothing (a late countdown tick cannot bring the guidance back); a newer one
// replaces the panel. The panel's and the controls' X window ids go back to the caller,
// which hands them to the helper as windows to leave out of the recording.
//
// Main thread only: both operations cross to it through on_main. See guidance_panel.h.
// The recording options' headers come before Xlib's, whose `Status` macro they cannot follow.
#include "desktop/video/x11/guidance_panel.h"
#include "core/video/overlay_geometry.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "desktop/platform/linux/windows/glass.h"
#include "desktop/platform/linux/windows/monitors.h"
#include "desktop/platform/main_thread.h"
#include "desktop/records/placement.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::video::x11 {

using platform::MainThreadToken;
using platform::PlatformError;
using platform::Result;
using platform::VideoOverlay;
namespace {

namespace cv = core::video;

struct Screen {
  std::uint32_t id = 0;
  core::geometry::Rect frame;    // global, y down
  core::geometry::Rect visible;  // its work area, global, y down
};

// What the panel draws, in its own y-down coordinates.
struct Drawing {
  std::vector<core::geometry::Rect> shades;
  std::vector<core::geometry::Rect> brackets;
  std::optional<core::geometry::Rect> badge;
  std::uint32_t seconds = 0;
  cv::Ring ring;
  std::chrono::steady_clock::time_point shown_at;
};

struct Guidance {
  cv::GuidanceState state;
  GtkWidget* panel = nullptr;
  Drawing drawing;
  double height = 0;           // the panel's height, for the y-up to y-down turn
  core::geometry::Rect frame;  // the panel's frame, global, y down
  guint tick = 0;              // the frame-clock callback while the ring drains, 0 otherwise
  // The floating recording controls, which show above the guidance: the panel is an
  // override-redirect window, above every window the window manager stacks (the controls
  // too), so it leaves the controls' bar out of its shape instead and never shades it.
  GtkWindow* controls = nullptr;
  GdkRectangle controls_at{};  // the controls window's frame, global, as last placed or reported
};

Guidance& guidance() {
  static Guidance g;  // main thread only
  return g;
}

std::vector<Screen> screens() {
  std::vector<Screen> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    auto name = platform::linux_platform::output_name(display, monitor);
    if (name.empty()) continue;
    GdkRectangle g{}, w{};
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    out.push_back({records::placement::display_id(name),
                   {double(g.x), double(g.y), double(g.width), double(g.height)},
                   {double(w.x), double(w.y), double(w.width), double(w.height)}});
  }
  return out;
}

Result<core::geometry::Rect> window_bounds(std::uint32_t window) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  XWindowAttributes a{};
  Status ok = XGetWindowAttributes(x, window, &a);
  int rx = 0, ry = 0;
  Window child = 0;
  if (ok) XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
  if (gdk_x11_display_error_trap_pop(gdk) != 0 || !ok)
    return std::unexpected(PlatformError::native("The recording window is no longer available."));
  if (a.width <= 0 || a.height <= 0)
    return std::unexpected(PlatformError::native("The recording window bounds are unavailable."));
  return core::geometry::Rect{double(rx), double(ry), double(a.width), double(a.height)};
}

// A y-up panel rectangle in the panel's y-down drawing.
core::geometry::Rect flipped(const core::geometry::Rect& r, double height) {
  return {r.x, height - r.y - r.height, r.width, r.height};
}

void fill(cairo_t* cr, const core::geometry::Rect& r, double radius) {
  if (radius <= 0) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  } else {
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
}

double ring_end(const Drawing& d) {
  if (!d.ring.drain) return d.ring.stroke_end;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - d.shown_at).count();
  t = std::clamp(t, 0.0, 1.0);
  return d.ring.drain->first + (d.ring.drain->second - d.ring.drain->first) * t;
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  const auto& d = guidance().drawing;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.42);
  for (const auto& r : d.shades) fill(cr, r, 0);
  const auto mark = platform::linux_glass::highlight_color(platform::linux_glass::system_is_dark(), 1.0);
  cairo_set_source_rgba(cr, mark.red, mark.green, mark.blue, 1.0);
  for (const auto& r : d.brackets) fill(cr, r, 2);
  if (d.badge && d.seconds > 0) {
    const auto& b = *d.badge;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.78);
    fill(cr, b, b.width / 2);
    const double cx = b.x + b.width / 2, cy = b.y + b.width / 2, radius = b.width / 2 - 12;
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.14);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The ring starts at the top and runs clockwise; its end drains towards the top.
    const double end = ring_end(d);
    if (end > 0) {
      cairo_set_source_rgba(cr, mark.red, mark.green, mark.blue, 1.0);
      cairo_arc(cr, cx, cy, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * end);
      cairo_stroke(cr);
    }
    auto text = std::to_string(d.seconds);
    cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 58);
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
  }
  return FALSE;
}

// Whether the ring is still draining: its one second since the badge was shown.
bool draining(const Drawing& d) {
  return d.badge && d.seconds > 0 && d.ring.drain &&
         std::chrono::steady_clock::now() - d.shown_at < std::chrono::seconds(1);
}

void queue_badge(GtkWidget* widget, const Drawing& d) {
  if (!d.badge) return;
  const auto& b = *d.badge;
  gtk_widget_queue_draw_area(widget, int(std::floor(b.x)) - 1, int(std::floor(b.y)) - 1, int(std::ceil(b.width)) + 2,
                             int(std::ceil(b.height)) + 2);
}

// Redraws the badge on each frame while its ring drains, then stops. The panel covers
// the whole display: redrawing all of it on every frame of a recording would keep the X
// server (and a compositor blending it) busy for as long as the recording runs, and the
// recording would lose pictures to it. Only the badge moves, and only for a second.
gboolean on_tick(GtkWidget* widget, GdkFrameClock*, gpointer) {
  auto& g = guidance();
  queue_badge(widget, g.drawing);
  if (draining(g.drawing)) return G_SOURCE_CONTINUE;
  g.tick = 0;
  return G_SOURCE_REMOVE;
}

void animate_ring(Guidance& g) {
  if (g.tick == 0 && draining(g.drawing)) g.tick = gtk_widget_add_tick_callback(g.panel, on_tick, nullptr, nullptr);
}

GtkWidget* make_panel(const core::geometry::Rect& frame) {
  // A popup window: the window manager leaves it alone (no frame, no focus, above
  // the normal windows), which is what a guide over the whole display needs.
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, "Quorbit recording guidance");
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, visual);
  gtk_widget_set_app_paintable(widget, TRUE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_window_move(window, int(frame.x), int(frame.y));
  gtk_window_resize(window, int(frame.width), int(frame.height));
  gtk_widget_realize(widget);
  // Click-through: an empty input shape passes every click to what lies below.
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, none);
  cairo_region_destroy(none);
  return widget;
}

// The part of the controls window that shows, in the panel's coordinates: the page of a
// window filled with glass (inset by the shadow's margin, with the glass's round
// corners; the shadow itself falls on the shade), else the whole window.
void add_controls_bar(const Guidance& g, cairo_region_t* into) {
  if (!g.controls || !gtk_widget_get_visible(GTK_WIDGET(g.controls))) return;
  int x = g.controls_at.x, y = g.controls_at.y, width = g.controls_at.width, height = g.controls_at.height;
  double radius = 0;
  if (auto glass = platform::linux_glass::glass_state(g.controls); glass && !glass->region) {
    x += glass->shadow;
    y += glass->shadow;
    width -= 2 * glass->shadow;
    height -= 2 * glass->shadow;
    radius = std::min({glass->radius, width / 2.0, height / 2.0});
  }
  // A pixel inside the bar's edge, whose soft pixels then lie over the shade like the
  // shadow around them, not over a rim of unshaded screen.
  x += 1 - int(g.frame.x);
  y += 1 - int(g.frame.y);
  width -= 2;
  height -= 2;
  radius = std::max(0.0, radius - 1);
  // Row by row, each as wide as the rounded rectangle is at the row's middle.
  for (int row = 0; row < height; ++row) {
    const double from_edge = std::min(row + 0.5, height - row - 0.5);
    const double inset =
        from_edge < radius ? radius - std::sqrt(radius * radius - (radius - from_edge) * (radius - from_edge)) : 0;
    const int left = int(std::ceil(inset));
    cairo_rectangle_int_t line{x + left, y + row, width - 2 * left, 1};
    if (line.width > 0) cairo_region_union_rectangle(into, &line);
  }
}

// The panel is cut to what it draws (the shades, brackets and badge), less the controls'
// bar. Without a compositor a window's transparent pixels show as black, so the recorded
// area and the rest of a screen recording stay visible only this way, the shade solid
// instead of dimmed; with one, the cut spares it blending a clear display-sized window
// over every change below it, and the recording helper, which leaves the panel out,
// finds nothing of it over the recorded area to paint again.
void shape_to_drawing(Guidance& g) {
  cairo_region_t* drawn = cairo_region_create();
  auto add = [&](const core::geometry::Rect& r) {
    cairo_rectangle_int_t box{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.width)),
                              int(std::ceil(r.height))};
    cairo_region_union_rectangle(drawn, &box);
  };
  for (const auto& r : g.drawing.shades) add(r);
  for (const auto& r : g.drawing.brackets) add(r);
  if (g.drawing.badge && g.drawing.seconds > 0) add(*g.drawing.badge);
  cairo_region_t* bar = cairo_region_create();
  add_controls_bar(g, bar);
  cairo_region_subtract(drawn, bar);
  cairo_region_destroy(bar);
  gtk_widget_shape_combine_region(g.panel, drawn);
  cairo_region_destroy(drawn);
}

// The controls moved (the user drags them) or were placed: the shade follows, once the
// event has been handled, to where the X server has the window then. The event's own
// position is not used: a configure event of a reparented window can still carry where
// it was before the window manager placed it.
gboolean follow_controls(gpointer) {
  auto& g = guidance();
  GdkWindow* window = g.controls ? gtk_widget_get_window(GTK_WIDGET(g.controls)) : nullptr;
  if (window && gdk_window_is_viewable(window)) {
    gdk_window_get_origin(window, &g.controls_at.x, &g.controls_at.y);
    g.controls_at.width = gdk_window_get_width(window);
    g.controls_at.height = gdk_window_get_height(window);
    if (g.panel) shape_to_drawing(g);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_controls_configured(GtkWidget*, GdkEventConfigure*, gpointer) {
  g_idle_add(follow_controls, nullptr);
  return FALSE;
}

void close_panel(Guidance& g) {
  if (g.panel) gtk_widget_destroy(g.panel);  // its tick callback goes with it
  g.panel = nullptr;
  g.tick = 0;
}

std::uint32_t xid(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  return window ? static_cast<std::uint32_t>(gdk_x11_window_get_xid(window)) : 0;
}

// Places the controls at the top of the screen's work area, or at its bottom when at
// the top they would cover the area; shows them above everything. Their X id.
std::optional<std::uint32_t> present_controls(const window_shell::AppHandle& app, const Screen& screen,
                                              const std::optional<core::geometry::Rect>& area_up) {
  auto* gtk = app.backend().gtk();
  GtkWindow* controls = gtk ? gtk->native_window("recording-controls") : nullptr;
  if (!controls) return std::nullopt;
  // The geometry is y-up with the screen's own origin: one global y-up frame for both.
  const double total = screen.frame.y + screen.frame.height;
  const core::geometry::Rect frame_up{screen.frame.x, total - screen.frame.y - screen.frame.height, screen.frame.width,
                                      screen.frame.height};
  const core::geometry::Rect visible_up{screen.visible.x, total - screen.visible.y - screen.visible.height,
                                        screen.visible.width, screen.visible.height};
  auto place = cv::controls_frame(frame_up, visible_up, area_up);
  gtk_window_set_keep_above(controls, TRUE);
  // The bar goes there; a window filled with glass is larger by its shadow's margin.
  int margin = 0;
  if (auto glass = platform::linux_glass::glass_state(controls); glass && !glass->region) margin = glass->shadow;
  gtk_window_move(controls, int(place.x) - margin, int(total - place.y - place.height) - margin);
  gtk_widget_show(GTK_WIDGET(controls));
  auto& g = guidance();
  // Where the window goes; the window manager's answer (configure-event) may come later.
  int width = 0, height = 0;
  gtk_window_get_size(controls, &width, &height);
  g.controls_at = {int(place.x) - margin, int(total - place.y - place.height) - margin, width, height};
  if (g.controls != controls) {
    g.controls = controls;
    g_signal_connect(controls, "configure-event", G_CALLBACK(on_controls_configured), nullptr);
    // A window manager may place the controls before they are viewable, and a follow then
    // finds nothing to read: their mapping follows them again.
    g_signal_connect(controls, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       g_idle_add(follow_controls, nullptr);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(controls, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { guidance().controls = nullptr; }),
                     nullptr);
  }
  if (g.panel) shape_to_drawing(g);
  return xid(GTK_WIDGET(controls));
}

}  // namespace

Result<std::vector<std::uint32_t>> GuidancePanel::present_video_overlay(const window_shell::AppHandle& app,
                                                                        const VideoOverlay& overlay) {
  return platform::on_main(app, [app, overlay](MainThreadToken) -> Result<std::vector<std::uint32_t>> {
    auto& g = guidance();
    // Stale calls first: nothing is looked at or changed for them.
    cv::GuidanceState probe = g.state;
    if (probe.present(overlay.generation, overlay.countdown).stale) return std::vector<std::uint32_t>{};
    auto list = screens();
    std::optional<core::geometry::Rect> window;
    std::optional<std::uint32_t> display = overlay.display;
    if (overlay.window) {
      auto bounds = window_bounds(*overlay.window);
      if (!bounds) return std::unexpected(bounds.error());
      window = *bounds;
      std::vector<std::pair<std::uint32_t, core::geometry::Rect>> frames;
      for (const auto& s : list) frames.emplace_back(s.id, s.frame);
      display = cv::display_for_window(*window, frames);
    }
    const Screen* screen = nullptr;
    for (const auto& s : list)
      if (display && s.id == *display) screen = &s;
    if (!screen) return std::unexpected(PlatformError::native("The recording display was disconnected."));
    std::optional<core::geometry::Rect> area;
    if (overlay.area)
      area = core::geometry::Rect{overlay.area->x, overlay.area->y, overlay.area->width, overlay.area->height};
    auto shades = cv::shade_rects(screen->frame, area);
    if (!shades) return std::unexpected(PlatformError::native(shades.error()));
    auto framing = cv::frame_for(screen->frame, area, overlay.window.has_value(), window);

    auto present = g.state.present(overlay.generation, overlay.countdown);
    if (present.replace_panel) close_panel(g);
    const double h = screen->frame.height;
    Drawing d;
    for (const auto& r : *shades) d.shades.push_back(flipped(r, h));
    if (framing.brackets && framing.rect)
      for (const auto& r : cv::bracket_rects(*framing.rect)) d.brackets.push_back(flipped(r, h));
    if (overlay.countdown && *overlay.countdown > 0) {
      core::geometry::Rect around =
          framing.rect ? *framing.rect : core::geometry::Rect{0, 0, screen->frame.width, screen->frame.height};
      d.badge = flipped(cv::badge_frame(around), h);
      d.seconds = *overlay.countdown;
      GtkSettings* settings = gtk_settings_get_default();
      gboolean animations = TRUE;
      if (settings) g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
      d.ring = cv::countdown_ring(*overlay.countdown, present.countdown_total, !animations);
    }
    d.shown_at = std::chrono::steady_clock::now();
    g.drawing = std::move(d);
    g.height = h;
    g.frame = screen->frame;
    if (!g.panel) g.panel = make_panel(screen->frame);
    gtk_window_move(GTK_WINDOW(g.panel), int(screen->frame.x), int(screen->frame.y));
    gtk_window_resize(GTK_WINDOW(g.panel), int(screen->frame.width), int(screen->frame.height));
    shape_to_drawing(g);
    gtk_widget_show(g.panel);
    gtk_widget_queue_draw(g.panel);
    animate_ring(g);
    std::vector<std::uint32_t> ids{xid(g.panel)};
    std::optional<core::geometry::Rect> avoid;
    if (framing.controls_avoid && framing.rect) avoid = framing.rect;
    if (auto controls = present_controls(app, *screen, avoid)) ids.push_back(*controls);
    return ids;
  });
}

Result<> GuidancePanel::clear_video_overlay(const window_shell::AppHandle& app, std::uint64_t generation) {
  return platform::on_main(app, [generation](MainThreadToken) -> Result<> {
    auto& g = guidance();
    if (g.state.clear(generation)) close_panel(g);
    return {};
  });
}

}  // namespace quorbit::desktop::video::x11
