// Preview keys and the quick preview panel on X11. See preview_keys.h.
#include "desktop/preview/x11/preview_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "desktop/ports/card_actions.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::preview::x11 {

namespace {

constexpr std::uint64_t max_pixels = 100'000'000;
constexpr double margin = 12;

// What the keys do to cards: the cards' own answer (ports/card_actions.h).
std::shared_ptr<ports::CardKeys> keys(const window_shell::AppHandle& app) { return app.try_state<ports::CardKeys>(); }

// Main-thread state: the labels whose card is under the pointer, the grab and the panel.
struct State {
  std::optional<window_shell::AppHandle> app;
  std::set<std::string> over;
  bool grabbed = false;
  bool filtering = false;
  GtkWidget* panel = nullptr;
  std::string source;
  GdkPixbuf* image = nullptr;  // the scaled picture the panel draws
  Display* raw = nullptr;      // the connection that hears raw button presses
  int xi_opcode = 0;
};
State& state() {
  static State s;
  return s;
}

Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// Grabs (or releases) Space, Escape and Alt+Escape on the root window, for every
// combination of the NumLock and CapsLock locks. A clash with another client's grab
// arrives as an asynchronous BadAccess, trapped and ignored: the key then stays theirs.
void set_grab(bool on) {
  Display* d = xdisplay();
  if (!d) return;
  GdkDisplay* gdk = gdk_display_get_default();
  Window root = DefaultRootWindow(d);
  KeyCode space = XKeysymToKeycode(d, XK_space);
  KeyCode escape = XKeysymToKeycode(d, XK_Escape);
  gdk_x11_display_error_trap_push(gdk);
  for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    for (auto [code, mods] : {std::pair{space, lock}, std::pair{escape, lock}, std::pair{escape, lock | Mod1Mask}}) {
      if (on)
        XGrabKey(d, code, mods, root, False, GrabModeAsync, GrabModeSync);
      else
        XUngrabKey(d, code, mods, root);
    }
  }
  XSync(d, False);
  gdk_x11_display_error_trap_pop_ignored(gdk);
}

void update_grab() {
  auto& s = state();
  bool want = !s.over.empty() || s.panel;
  if (want == s.grabbed) return;
  set_grab(want);
  s.grabbed = want;
}

std::optional<std::string> label_under_pointer() {
  auto& s = state();
  if (s.over.empty()) return std::nullopt;
  return *s.over.begin();
}

bool on_space(unsigned mods) {
  constexpr unsigned modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  constexpr unsigned buttons = Button1Mask | Button2Mask | Button3Mask;
  auto& s = state();
  if (s.panel) return true;  // held: the panel stays
  if (mods & (modifiers | buttons)) return false;
  auto label = label_under_pointer();
  if (!label || !s.app) return false;
  auto k = keys(*s.app);
  if (!k) return false;
  if (label->starts_with("pinned-")) return k->edit_pinned_card(*s.app, *label);
  auto png = k->card_png(*s.app, *label);
  return png && show_quick_preview(*s.app, *label, *png);
}

bool on_escape(unsigned mods) {
  auto& s = state();
  if (s.panel) return hide_quick_preview();
  constexpr unsigned modifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
  auto k = s.app ? keys(*s.app) : nullptr;
  if (!k) return false;
  if ((mods & modifiers) == Mod1Mask) return k->dismiss_all_cards_by_key(*s.app);
  if (mods & modifiers) return false;
  auto label = label_under_pointer();
  return label && k->dismiss_card_by_key(*s.app, *label);
}

// While a dialog of ours is open (a card's share question, a file chooser) the keys are
// the dialog's: Escape cancels it and Space presses its button, whatever card the pointer
// rests on. Open, not focused: the window manager gives a new dialog the keyboard a
// moment after it maps, and a key pressed meanwhile is the dialog's all the same.
bool our_dialog_open() {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* t = toplevels; t && !found; t = t->next)
    found = GTK_IS_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data));
  g_list_free(toplevels);
  return found;
}

// Only key events of the grab reach here (their window is the root); a press is taken
// or replayed to the focused window as it was.
GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  Display* d = event->xkey.display;
  if (event->xkey.window != DefaultRootWindow(d)) return GDK_FILTER_CONTINUE;
  KeySym sym = XkbKeycodeToKeysym(d, KeyCode(event->xkey.keycode), 0, 0);
  if (sym != XK_space && sym != XK_Escape) return GDK_FILTER_CONTINUE;
  if (event->type == KeyRelease) {
    if (sym == XK_space) hide_quick_preview();
    return GDK_FILTER_REMOVE;
  }
  const bool handled =
      !our_dialog_open() && (sym == XK_space ? on_space(event->xkey.state) : on_escape(event->xkey.state));
  XAllowEvents(d, handled ? AsyncKeyboard : ReplayKeyboard, event->xkey.time);
  update_grab();
  return GDK_FILTER_REMOVE;
}

gboolean on_raw_input(gint, GIOCondition, gpointer) {
  auto& s = state();
  while (s.raw && XPending(s.raw)) {
    XEvent event;
    XNextEvent(s.raw, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != s.xi_opcode || !XGetEventData(s.raw, cookie)) continue;
    bool left = cookie->evtype == XI_RawButtonPress && static_cast<XIRawEvent*>(cookie->data)->detail == 1;
    XFreeEventData(s.raw, cookie);
    if (left) hide_quick_preview();
  }
  return G_SOURCE_CONTINUE;
}

// Raw button presses are heard on a connection of their own, so GDK's own XInput2
// handling is left alone; opened the first time a panel shows.
void listen_for_raw_buttons() {
  auto& s = state();
  if (s.raw) return;
  // The display GTK opened, not whatever DISPLAY names by now.
  GdkDisplay* gdk = gdk_display_get_default();
  Display* d = gdk ? XOpenDisplay(gdk_display_get_name(gdk)) : nullptr;
  if (!d) return;
  int event = 0, error = 0;
  if (!XQueryExtension(d, "XInputExtension", &s.xi_opcode, &event, &error)) {
    XCloseDisplay(d);
    return;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  XFlush(d);
  s.raw = d;
  g_unix_fd_add(ConnectionNumber(d), G_IO_IN, on_raw_input, nullptr);
}

gboolean draw_panel(GtkWidget* widget, cairo_t* cr, gpointer) {
  double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  constexpr double r = 12;
  cairo_new_sub_path(cr);
  cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 27 / 255.0, 27 / 255.0, 27 / 255.0, 0.96);
  cairo_fill(cr);
  if (auto* image = state().image) {
    gdk_cairo_set_source_pixbuf(cr, image, margin, margin);
    cairo_paint(cr);
  }
  return TRUE;
}

// The size a PNG's header promises; none for other bytes.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  return std::pair{be32(16), be32(20)};
}

GdkPixbuf* decode(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

}  // namespace

std::pair<double, double> panel_size(double w, double h, double W, double H) {
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  double s = std::min(std::max(0.82 * W - 24, 1.0) / w, std::max(0.82 * H - 24, 1.0) / h);
  return {s * w + 2 * margin, s * h + 2 * margin};
}

void pointer_over(const window_shell::AppHandle& app, const std::string& label, bool over) {
  auto& s = state();
  s.app = app;
  if (!s.filtering) {
    gdk_window_add_filter(nullptr, filter, nullptr);
    s.filtering = true;
  }
  if (over)
    s.over.insert(label);
  else
    s.over.erase(label);
  update_grab();
}

void window_closing(const std::string& label) {
  auto& s = state();
  if (s.panel && s.source == label) hide_quick_preview();
  s.over.erase(label);
  update_grab();
}

bool show_quick_preview(const window_shell::AppHandle& app, const std::string& label, const std::string& png) {
  auto& s = state();
  if (s.panel) return true;
  auto size = png_size(png);
  if (!size || size->first == 0 || size->second == 0 || std::uint64_t(size->first) * size->second > max_pixels)
    return false;
  auto* gtk = app.backend().gtk();
  GtkWindow* card = gtk ? gtk->native_window(label) : nullptr;
  GdkWindow* card_gdk = card ? gtk_widget_get_window(GTK_WIDGET(card)) : nullptr;
  GdkMonitor* monitor = nullptr;
  if (card_gdk) {
    monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(card_gdk), card_gdk);
  } else if (label.starts_with("preview-") && !label.starts_with("preview-prepared-")) {
    // A native card lives in the card column, not in a window of its own: the panel
    // opens on the monitor under the pointer, which is over the card.
    GdkDisplay* display = gdk_display_get_default();
    int x = 0, y = 0;
    gdk_window_get_device_position(gdk_get_default_root_window(),
                                   gdk_seat_get_pointer(gdk_display_get_default_seat(display)), &x, &y, nullptr);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
  if (!monitor) return false;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  GdkPixbuf* full = decode(png);
  if (!full) return false;
  auto [pw, ph] = panel_size(size->first, size->second, work.width, work.height);
  int iw = std::max(1, int(std::lround(pw - 2 * margin))), ih = std::max(1, int(std::lround(ph - 2 * margin)));
  s.image = gdk_pixbuf_scale_simple(full, iw, ih, GDK_INTERP_BILINEAR);
  g_object_unref(full);

  GtkWidget* panel = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(panel), "Screenshot quick preview");
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(panel))) gtk_widget_set_visual(panel, rgba);
  gtk_widget_set_app_paintable(panel, TRUE);
  int width = int(std::lround(pw)), height = int(std::lround(ph));
  gtk_window_set_default_size(GTK_WINDOW(panel), width, height);
  gtk_window_move(GTK_WINDOW(panel), work.x + (work.width - width) / 2, work.y + (work.height - height) / 2);
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw_panel), nullptr);
  gtk_container_add(GTK_CONTAINER(panel), area);
  gtk_widget_realize(panel);
  // Clicks pass through to whatever is below.
  cairo_region_t* nothing = cairo_region_create();
  gdk_window_input_shape_combine_region(gtk_widget_get_window(panel), nothing, 0, 0);
  cairo_region_destroy(nothing);
  gtk_widget_show_all(panel);
  s.panel = panel;
  s.source = label;
  listen_for_raw_buttons();
  update_grab();
  return true;
}

bool hide_quick_preview() {
  auto& s = state();
  if (!s.panel) return false;
  gtk_widget_destroy(s.panel);
  s.panel = nullptr;
  s.source.clear();
  if (s.image) g_object_unref(s.image);
  s.image = nullptr;
  update_grab();
  return true;
}

bool hide_quick_preview_of(const std::string& label) {
  if (!state().panel || state().source != label) return false;
  return hide_quick_preview();
}

}  // namespace quorbit::desktop::preview::x11
