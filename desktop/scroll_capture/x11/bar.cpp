// The scrolling capture's bar window and Escape grab. See scroll_capture/bar.h.
#include "desktop/scroll_capture/bar.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "desktop/platform/linux/windows/glass.h"
#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/records/placement.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::scroll_capture::bar {

namespace {

using platform::MainThreadToken;
// Escape's grab, on an X connection of its own rather than GDK's. Passive grabs belong
// to a client: on GDK's connection the preview keys, which grab Escape while the pointer
// is over a card, would replace this grab with theirs and remove it with their ungrab as
// the pointer leaves, and GDK's event filters, run in the order they were added, would
// hand every press to theirs first, which takes each Escape on the root. On a connection
// of its own the grab is another client's to them: theirs is refused and the key stays
// the capture's for the session.
struct EscapeGrab {
  std::unique_ptr<platform::x11::Connection> connection;
  unsigned keycode = 0;
  guint watch = 0;                // the GLib source reading the connection
  std::function<void()> pressed;  // called on the main thread
  bool down = false;              // pressed and not yet released: auto-repeat presses are dropped
};
std::unique_ptr<EscapeGrab> escape;  // main thread only; during a session

GtkWindow* native(const window_shell::AppHandle& app) {
  auto* gtk = app.backend().gtk();
  return gtk ? gtk->native_window(bar_label) : nullptr;
}

// The inset of the bar's page inside its window: the glass's shadow margin, 0 without.
int page_inset(const window_shell::AppHandle& app) {
  auto* gtk = app.backend().gtk();
  WebKitWebView* view = gtk ? gtk->web_view(bar_label) : nullptr;
  return view ? gtk_widget_get_margin_top(GTK_WIDGET(view)) : 0;
}

struct Area {
  int x, y, width, height;
};

std::optional<Area> monitor_at(GtkWindow* window, double px, double py) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<records::DisplayFrame> frames;
  std::vector<Area> areas;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    frames.push_back({std::nullopt, double(r.x), double(r.y), double(r.width), double(r.height)});
    areas.push_back({r.x, r.y, r.width, r.height});
  }
  auto index = records::placement::display_index(frames, std::nullopt, px, py);
  if (!index) return std::nullopt;
  return areas[*index];
}

platform::Result<> as_result(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(platform::PlatformError::native(done.error()));
  return {};
}

std::expected<void, std::string> as_text(platform::Result<> done) {
  if (!done) return std::unexpected(done.error().display());
  return {};
}

// The "hud" backdrop, the look of a HUD panel where no compositor can blend one: the
// page paints the panel and the window's shape cuts its corners round (radius 12),
// following every size the window takes.
constexpr double hud_radius = 12;

void round_corners(GtkWidget* window, GdkRectangle* allocation, gpointer) {
  const int w = std::max(1, allocation->width), h = std::max(1, allocation->height);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(mask);
  platform::linux_glass::rounded_rectangle(cr, 0, 0, w, h, hud_radius);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  gtk_widget_shape_combine_region(window, region);
  cairo_region_destroy(region);
  cairo_surface_destroy(mask);
}

// Takes the grab's key events, one press per press of the key. Main thread.
gboolean read_escape(gint, GIOCondition, gpointer) {
  Display* d = escape ? escape->connection->display() : nullptr;
  while (escape && XPending(d)) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == KeyRelease) escape->down = false;
    if (event.type != KeyPress || escape->down) continue;
    escape->down = true;
    auto pressed = escape->pressed;  // a copy: the call may release the grab
    pressed();
  }
  return G_SOURCE_CONTINUE;
}

// Escape alone on the root, with each combination of Caps Lock and Num Lock. The error
// names why it cannot be had. Main thread.
std::expected<std::unique_ptr<EscapeGrab>, std::string> grab(GdkDisplay* display, std::function<void()> pressed) {
  auto grabbed = std::make_unique<EscapeGrab>();
  grabbed->connection = platform::x11::Connection::open(gdk_display_get_name(display));
  if (!grabbed->connection) return std::unexpected(std::string("no X display"));
  auto lock = grabbed->connection->lock();
  Display* d = grabbed->connection->display();
  grabbed->keycode = XKeysymToKeycode(d, XK_Escape);
  if (grabbed->keycode == 0) return std::unexpected(std::string("This keyboard has no key for this shortcut."));
  // A held key then repeats presses without releases in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  const unsigned num_lock = XkbKeysymToModifiers(d, XK_Num_Lock);
  std::optional<platform::x11::XError> error;
  {
    platform::x11::ErrorTrap trap(*grabbed->connection);
    for (unsigned variant : {0U, unsigned(LockMask), num_lock, LockMask | num_lock})
      XGrabKey(d, int(grabbed->keycode), variant, grabbed->connection->root(), False, GrabModeAsync, GrabModeAsync);
    error = trap.error();
  }
  // A refused grab goes with the connection, and any variant that was taken with it.
  if (error && error->error_code == BadAccess)
    return std::unexpected(std::string("Another program already uses this shortcut."));
  if (error) return std::unexpected(fmt::format("The X server refused this shortcut (error {}).", error->error_code));
  grabbed->pressed = std::move(pressed);
  grabbed->watch = g_unix_fd_add(ConnectionNumber(d), G_IO_IN, read_escape, nullptr);
  return grabbed;
}

// Ungrabs and waits for the server, so another program may grab Escape once this returns.
void ungrab(EscapeGrab& grabbed) {
  if (grabbed.watch) g_source_remove(grabbed.watch);
  auto lock = grabbed.connection->lock();
  Display* d = grabbed.connection->display();
  XUngrabKey(d, int(grabbed.keycode), AnyModifier, grabbed.connection->root());
  XSync(d, False);
}

}  // namespace

std::expected<void, std::string> create(const window_shell::AppHandle& app) {
  auto shell = app.try_state<platform::Shell>();
  const std::string backdrop = shell ? shell->windows->hud_backdrop() : std::string();
  window_shell::WindowSpec spec;
  spec.label = std::string(bar_label);
  spec.title = "Scrolling capture";
  spec.url = "index.html?surface=scroll-capture" + (backdrop.empty() ? std::string() : "&backdrop=" + backdrop);
  spec.width = width;
  spec.height = height;
  spec.visible = false;
  spec.focused = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.transparent = backdrop == "glass";
  if (auto made = app.create_window(spec); !made) return std::unexpected(made.error().message);
  if (backdrop == "hud")
    (void)platform::on_main(app, [&](MainThreadToken) -> platform::Result<> {
      if (GtkWindow* window = native(app))
        g_signal_connect(window, "size-allocate", G_CALLBACK(round_corners), nullptr);
      return {};
    });
  if (backdrop == "glass" && shell)
    if (auto glass = shell->windows->fill_window_with_glass(app, bar_label, 12); !glass)
      std::fprintf(stderr, "Could not put the scrolling capture bar on glass: %s\n", glass.error().display().c_str());
  return {};
}

std::expected<void, std::string> place_and_show(const window_shell::AppHandle& app,
                                                const core::geometry::Rect& selection) {
  auto done = platform::on_main(app, [&](MainThreadToken) -> platform::Result<> {
    if (GtkWindow* window = native(app)) {
      const double cx = selection.x + selection.width / 2, cy = selection.y + selection.height / 2;
      if (auto m = monitor_at(window, cx, cy)) {
        double x = m->x + m->width - (width + 16);
        if (!(x > selection.x + selection.width)) x = m->x + 16;
        const int inset = page_inset(app);  // the page goes there; its window's shadow lies around it
        gtk_window_move(window, static_cast<int>(std::lround(x)) - inset, m->y + 56 - inset);
      }
    }
    if (auto shown = app.set_visible(bar_label, true); !shown)
      return std::unexpected(platform::PlatformError::native(shown.error().message));
    return {};
  });
  return as_text(done);
}

std::expected<void, std::string> resize(const window_shell::AppHandle& app, std::uint32_t h) {
  auto done = platform::on_main(app, [&](MainThreadToken) -> platform::Result<> {
    if (!app.window(bar_label)) return std::unexpected(platform::PlatformError::native("The window has closed."));
    GtkWindow* window = native(app);
    if (!window) return {};
    // The page gets 580 × h; a glass window is larger by its shadow on every side.
    const int inset = page_inset(app);
    gtk_window_resize(window, static_cast<int>(width) + 2 * inset, static_cast<int>(h) + 2 * inset);
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    x += inset;
    y += inset;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window)), gdk) : nullptr;
    if (!monitor) return {};
    GdkRectangle m;
    gdk_monitor_get_geometry(monitor, &m);
    const int right = m.x + m.width, bottom = m.y + m.height;
    const int nx = std::clamp(x, m.x, std::max(right - static_cast<int>(width), m.x));
    const int ny = std::clamp(y, m.y + 32, std::max(bottom - static_cast<int>(h) - 16, m.y + 32));
    if (nx != x || ny != y) gtk_window_move(window, nx - inset, ny - inset);
    return {};
  });
  return as_text(done);
}

void close(const window_shell::AppHandle& app) {
  if (app.window(bar_label)) (void)app.destroy(bar_label);
}

std::expected<void, std::string> grab_escape(const window_shell::AppHandle& app, std::function<void()> pressed) {
  auto done = platform::on_main(app, [&](MainThreadToken) -> platform::Result<> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !app.backend().gtk())
      return std::unexpected(platform::PlatformError::native("no X display"));
    if (escape) return as_result(std::unexpected(std::string("This shortcut is registered already.")));
    auto grabbed = grab(display, std::move(pressed));
    if (!grabbed) return as_result(std::unexpected(grabbed.error()));
    escape = std::move(*grabbed);
    return {};
  });
  if (!done) return std::unexpected(done.error().display());
  return {};
}

void release_escape(const window_shell::AppHandle& app) {
  (void)platform::on_main(app, [](MainThreadToken) -> platform::Result<> {
    if (escape) ungrab(*escape);
    escape.reset();
    return {};
  });
}

}  // namespace quorbit::desktop::scroll_capture::bar
