// Glass behind the pages of floating windows, and the Linux platform's two glass
// operations. See glass.h.
#include "desktop/platform/linux/windows/glass.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/highlight/highlight.h"
#include "desktop/platform/linux/windows/windows_backend.h"
#include "desktop/platform/main_thread.h"
#include "desktop/records/placement.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::platform {

namespace linux_glass {

namespace {

constexpr const char* kGlassKey = "quorbit.glass";
constexpr double kFadeSeconds = 0.25;

// One window's glass, owned by the window (object data, freed with it).
struct Glass {
  GlassState state;
  bool follows_system = false;
  guint fade_tick = 0;    // tick callback while fading in, 0 otherwise
  gint64 fade_start = 0;  // frame time of the fade's first frame, 0 before it
};

Glass* find(GtkWindow* window) { return static_cast<Glass*>(g_object_get_data(G_OBJECT(window), kGlassKey)); }

// The shadow of a filled window's glass in the margin around it: rings of the glass's
// shape, each one pixel larger, filled from the outside in so that their alpha adds up
// to a smooth falloff (Cairo has no blur). Never under the glass itself, which lets
// what lies below show through.
void paint_shadow(cairo_t* cr, const GdkRectangle& page, double radius, int margin, int window_width,
                  int window_height) {
  constexpr double strongest = 0.32;
  constexpr double drop = 3;  // the light comes from above
  auto target = [&](int d) {  // the alpha wanted d pixels outside the glass
    double t = 1 - double(d) / margin;
    return d >= margin ? 0.0 : strongest * t * t;
  };
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, window_width, window_height);
  rounded_rectangle(cr, page.x, page.y, page.width, page.height, radius);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (int d = margin - 1; d >= 0; --d) {
    double alpha = 1 - (1 - target(d)) / (1 - target(d + 1));
    rounded_rectangle(cr, page.x - d, page.y - d + drop, page.width + 2 * d, page.height + 2 * d, radius + d);
    cairo_set_source_rgba(cr, 0, 0, 0, alpha);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Where a shown glass lies, in the window's coordinates: the region, or the page a fill
// lies under (the shadow's margin may inset it from the window); none while hidden.
struct Shape {
  double x, y, width, height;
};
std::optional<Shape> shown_shape(GtkWidget* window, const Glass& glass) {
  if (glass.state.hidden || glass.state.opacity <= 0) return std::nullopt;
  if (const auto& r = glass.state.region) return Shape{double(r->x), double(r->y), double(r->width), double(r->height)};
  GdkRectangle page{0, 0, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window)};
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window)); child && glass.state.shadow > 0)
    gtk_widget_get_allocation(child, &page);
  return Shape{double(page.x), double(page.y), double(page.width), double(page.height)};
}

void fill_glass(cairo_t* cr, const Glass& glass, const Shape& shape, cairo_operator_t op) {
  Tint t = tint(glass.state.dark);
  cairo_save(cr);
  rounded_rectangle(cr, shape.x, shape.y, shape.width, shape.height, glass.state.radius);
  cairo_set_source_rgba(cr, t.red, t.green, t.blue, t.alpha * glass.state.opacity);
  cairo_set_operator(cr, op);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Paints the glass under what the web view has drawn (DEST_OVER, after the view): a view
// whose pages are drawn on the CPU copies its page onto the window, clear pixels
// included, which would wipe glass painted before it.
gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer window) {
  Glass* glass = find(GTK_WINDOW(window));
  if (!glass) return FALSE;
  auto shape = shown_shape(GTK_WIDGET(window), *glass);
  if (!shape) return FALSE;
  GdkRectangle at;
  gtk_widget_get_allocation(view, &at);
  shape->x -= at.x;
  shape->y -= at.y;
  fill_glass(cr, *glass, *shape, CAIRO_OPERATOR_DEST_OVER);
  // The shadow reaches into the page's corners, outside its rounded glass: the view has
  // just copied clear pixels there, and without it a square of unshaded screen would
  // show around the rounded corners.
  if (!glass->state.region && glass->state.shadow > 0) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, at.width, at.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    cairo_translate(cr, -at.x, -at.y);  // the window's coordinates, which the shadow is drawn in
    paint_shadow(cr, {at.x, at.y, at.width, at.height}, glass->state.radius, glass->state.shadow,
                 gtk_widget_get_allocated_width(GTK_WIDGET(window)),
                 gtk_widget_get_allocated_height(GTK_WIDGET(window)));
    cairo_restore(cr);
  }
  return FALSE;
}

// Paints the window's part of the glass before it draws its web view (the handler runs
// ahead of the window's own drawing, which draws the children): the shadow, and glass
// outside the view. Glass under the view is the view's to paint (on_view_drawn).
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  Glass* glass = find(GTK_WINDOW(widget));
  if (!glass) return FALSE;
  glass->state.dark = !glass->follows_system || system_is_dark();
  auto shape = shown_shape(widget, *glass);
  if (!shape) return FALSE;
  if (!glass->state.region && glass->state.shadow > 0) {
    GdkRectangle page;
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(widget)), &page);
    paint_shadow(cr, page, glass->state.radius, glass->state.shadow, gtk_widget_get_allocated_width(widget),
                 gtk_widget_get_allocated_height(widget));
  }
  cairo_save(cr);
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(widget)); view && gtk_widget_get_visible(view)) {
    // Each view the window holds (a hidden window's page may be rebuilt in a new one),
    // once; it draws after this handler returns.
    if (!g_object_get_data(G_OBJECT(view), kGlassKey)) {
      g_object_set_data(G_OBJECT(view), kGlassKey, widget);
      g_signal_connect_object(view, "draw", G_CALLBACK(on_view_drawn), widget, G_CONNECT_AFTER);
    }
    GdkRectangle inside;
    gtk_widget_get_allocation(view, &inside);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_rectangle(cr, inside.x, inside.y, inside.width, inside.height);
    cairo_clip(cr);
  }
  fill_glass(cr, *glass, *shape, CAIRO_OPERATOR_SOURCE);
  cairo_restore(cr);
  return FALSE;
}

gboolean on_fade_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
  Glass* glass = find(GTK_WINDOW(widget));
  if (!glass) return G_SOURCE_REMOVE;
  gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (glass->fade_start == 0) glass->fade_start = now;
  double progress = double(now - glass->fade_start) / (kFadeSeconds * G_USEC_PER_SEC);
  glass->state.opacity = std::clamp(progress, 0.0, 1.0);
  gtk_widget_queue_draw(widget);
  if (glass->state.opacity < 1) return G_SOURCE_CONTINUE;
  glass->fade_tick = 0;
  return G_SOURCE_REMOVE;
}

bool animations_enabled() {
  gboolean enabled = TRUE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return enabled;
}

void stop_fade(GtkWindow* window, Glass& glass) {
  if (glass.fade_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(window), glass.fade_tick);
  glass.fade_tick = 0;
  glass.fade_start = 0;
}

void fade_in(GtkWindow* window, Glass& glass) {
  stop_fade(window, glass);
  if (!animations_enabled()) {
    glass.state.opacity = 1;
    return;
  }
  glass.state.opacity = 0;
  glass.fade_tick = gtk_widget_add_tick_callback(GTK_WIDGET(window), on_fade_tick, nullptr, nullptr);
}

// The window becomes see-through where the glass is not: an RGBA visual (only before
// the window is realized: X fixes a window's visual when it is made), its own painting,
// and a clear web view.
Glass& attach(GtkWindow* window, WebKitWebView* view, double radius, bool follows_system) {
  auto* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_realized(widget))
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  if (view) {
    constexpr GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  auto* glass = new Glass;
  glass->state.radius = radius;
  glass->follows_system = follows_system;
  g_object_set_data_full(G_OBJECT(window), kGlassKey, glass, [](gpointer data) { delete static_cast<Glass*>(data); });
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  return *glass;
}

// Only the page takes input: clicks on the shadow reach the windows below.
void on_page_allocated(GtkWidget* page, GdkRectangle* allocation, gpointer window) {
  (void)page;
  cairo_rectangle_int_t inside{allocation->x, allocation->y, allocation->width, allocation->height};
  cairo_region_t* region = cairo_region_create_rectangle(&inside);
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), region);
  cairo_region_destroy(region);
}

// Grows the window by the shadow's margin on every side, with the page inset by as much,
// so the page keeps its size and its place on the screen.
void add_shadow_margin(GtkWindow* window, GtkWidget* page, Glass& glass) {
  const int m = kShadowMargin;
  glass.state.shadow = m;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  gtk_widget_set_margin_start(page, m);
  gtk_widget_set_margin_end(page, m);
  gtk_widget_set_margin_top(page, m);
  gtk_widget_set_margin_bottom(page, m);
  gtk_window_resize(window, width + 2 * m, height + 2 * m);
  gtk_window_move(window, x - m, y - m);
  g_signal_connect_object(page, "size-allocate", G_CALLBACK(on_page_allocated), window, GConnectFlags(0));
  // The frame extents tell compositing window managers which part is the window and
  // which its shadow (for snapping, tiling and placement).
  gtk_widget_realize(GTK_WIDGET(window));
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_set_shadow_width(gdk, m, m, m, m);
}

}  // namespace

void rounded_rectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
  double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, width, height);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + width - r, y + height - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + height - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

bool composited() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  auto name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  bool owned = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
  XCloseDisplay(display);
  return owned;
}

Tint tint(bool dark) { return dark ? Tint{0, 0, 0, 0.55} : Tint{1, 1, 1, 0.6}; }

bool system_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return prefer_dark || name.find("dark") != std::string::npos;
}

Tint accent_color(double alpha) {
  GdkRGBA colour{10.0 / 255, 132.0 / 255, 1.0, 1.0};
  if (GdkScreen* screen = gdk_screen_get_default()) {
    // The style of a plain window, where themes define their named colours.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    GtkStyleContext* style = gtk_style_context_new();
    gtk_style_context_set_path(style, path);
    gtk_style_context_set_screen(style, screen);
    GdkRGBA themed;
    if (gtk_style_context_lookup_color(style, "theme_selected_bg_color", &themed)) colour = themed;
    g_object_unref(style);
    gtk_widget_path_unref(path);
  }
  return {colour.red, colour.green, colour.blue, std::clamp(alpha, 0.0, 1.0)};
}

Tint highlight_color(bool dark, double alpha) {
  const core::highlight::Swatch* swatch = core::highlight::current();
  if (!swatch) return accent_color(alpha);
  auto rgb = swatch->rgb(dark);
  return {rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, std::clamp(alpha, 0.0, 1.0)};
}

std::optional<GlassState> glass_state(GtkWindow* window) {
  if (Glass* glass = window ? find(window) : nullptr) return glass->state;
  return std::nullopt;
}

void fill_window(GtkWindow* window, WebKitWebView* view, double radius, bool follows_system) {
  if (find(window)) return;  // made once; a second fill changes nothing
  Glass& glass = attach(window, view, radius, follows_system);
  if (view) add_shadow_margin(window, GTK_WIDGET(view), glass);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

void set_region(GtkWindow* window, WebKitWebView* view, std::optional<core::geometry::Rect> region, double radius,
                bool follows_system) {
  Glass* glass = find(window);
  if (!region) {
    if (glass && !glass->state.hidden) {  // hidden at once, without a fade
      stop_fade(window, *glass);
      glass->state.hidden = true;
      gtk_widget_queue_draw(GTK_WIDGET(window));
    }
    return;
  }
  bool was_hidden = !glass || glass->state.hidden;
  if (!glass) glass = &attach(window, view, radius, follows_system);
  glass->state.region = region;
  glass->state.radius = radius;
  glass->state.hidden = false;
  if (was_hidden) fade_in(window, *glass);
  gtk_widget_queue_draw(GTK_WIDGET(window));
}

}  // namespace linux_glass

namespace {

// The window of a label for the glass: "The window has closed." without a shell window,
// "The native window is unavailable." when the back end has none for it.
Result<std::pair<GtkWindow*, WebKitWebView*>> glass_window(const desktop::window_shell::AppHandle& app,
                                                           const std::string& label) {
  if (!app.window(label)) return std::unexpected(PlatformError::native("The window has closed."));
  auto* gtk = app.backend().gtk();
  GtkWindow* window = gtk ? gtk->native_window(label) : nullptr;
  if (!window) return std::unexpected(PlatformError::native("The native window is unavailable."));
  return std::pair{window, gtk->web_view(label)};
}

}  // namespace

Result<> linux_platform::WindowsBackend::fill_window_with_glass(const desktop::window_shell::AppHandle& app,
                                                                std::string_view label, double corner_radius) {
  if (!linux_glass::composited()) return {};
  std::string name(label);
  bool follows = desktop::records::follows_system_appearance(name, true);
  return on_main(app, [app, name, corner_radius, follows](MainThreadToken) -> Result<> {
    auto found = glass_window(app, name);
    if (!found) return std::unexpected(found.error());
    linux_glass::fill_window(found->first, found->second, corner_radius, follows);
    return {};
  });
}

Result<> linux_platform::WindowsBackend::set_glass_region(const desktop::window_shell::AppHandle& app,
                                                          std::string_view label,
                                                          std::optional<core::geometry::Rect> region,
                                                          double corner_radius) {
  if (!linux_glass::composited()) return {};
  std::string name(label);
  bool follows = desktop::records::follows_system_appearance(name, true);
  return on_main(app, [app, name, region, corner_radius, follows](MainThreadToken) -> Result<> {
    auto found = glass_window(app, name);
    if (!found) return std::unexpected(found.error());
    linux_glass::set_region(found->first, found->second, region, corner_radius, follows);
    return {};
  });
}

}  // namespace quorbit::platform
