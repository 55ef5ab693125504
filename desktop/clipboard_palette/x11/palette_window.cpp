// The clipboard palette on X11: an undecorated, kept-above, sticky RGBA window centred in
// the work area of the pointer's monitor, resized symmetrically by our own edge drag.
// "Key on the active desktop" is: visible, and _NET_ACTIVE_WINDOW is the palette (a
// sticky window is on every desktop). Between showings it is parked off the screen, and
// it shows veiled until its page has drawn (below). See palette_geometry.h for the pure
// parts, palette_window.h for the operations.
#include "desktop/clipboard_palette/x11/palette_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "desktop/clipboard_palette/x11/palette_geometry.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::clipboard_palette::x11 {

using platform::MainThreadToken;
using platform::on_main;
using platform::PlatformError;
using platform::Result;
namespace {

using palette_geometry::Edges;
using palette_geometry::Frame;

struct Native {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

Result<Native> native(const window_shell::AppHandle& app, std::string_view label) {
  auto* gtk = app.backend().gtk();
  if (!gtk) return std::unexpected(PlatformError::native("The clipboard palette is unavailable."));
  Native n{gtk->native_window(label), gtk->web_view(label)};
  if (!n.window) return std::unexpected(PlatformError::native("The clipboard palette has closed."));
  return n;
}

// The work area of the monitor under the pointer, in root pixels.
std::optional<Frame> pointer_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return Frame{double(area.x), double(area.y), double(area.width), double(area.height)};
}

// Gives the window the keyboard past focus-stealing prevention (a fresh server time), and
// the page's view the focus inside it.
void take_keyboard(const Native& n) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(n.window));
  guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  gtk_window_present_with_time(n.window, time);
  if (n.view) gtk_widget_grab_focus(GTK_WIDGET(n.view));
}

// The edge drag: a drag gesture on the window in the capture phase, so it sees a press
// near an edge before the page does; presses elsewhere are left to the page.
struct Resize {
  Frame start;
  Edges edges;
  double min_width = 0, min_height = 0;
};

void drag_begin(GtkGestureDrag* gesture, double x, double y, gpointer data) {
  auto* r = static_cast<Resize*>(data);
  auto* w = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)));
  int wx = 0, wy = 0, ww = 0, wh = 0;
  gtk_window_get_position(w, &wx, &wy);
  gtk_window_get_size(w, &ww, &wh);
  r->start = {double(wx), double(wy), double(ww), double(wh)};
  r->edges = palette_geometry::edges_at({0, 0, double(ww), double(wh)}, x, y);
  gtk_gesture_set_state(GTK_GESTURE(gesture), r->edges.any() ? GTK_EVENT_SEQUENCE_CLAIMED : GTK_EVENT_SEQUENCE_DENIED);
}

void drag_update(GtkGestureDrag* gesture, double dx, double dy, gpointer data) {
  auto* r = static_cast<Resize*>(data);
  if (!r->edges.any()) return;
  auto* w = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)));
  auto area = pointer_work_area();
  double largest_w = area ? area->width - 48 : std::numeric_limits<double>::max();
  double largest_h = area ? area->height - 48 : std::numeric_limits<double>::max();
  auto f =
      palette_geometry::symmetric_resize(r->start, r->edges, dx, dy, r->min_width, r->min_height, largest_w, largest_h);
  gtk_window_resize(w, int(f.width), int(f.height));
  gtk_window_move(w, int(f.x), int(f.y));
}

void attach_edge_drag(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), "quorbit-palette-drag")) return;
  GtkGesture* drag = gtk_gesture_drag_new(GTK_WIDGET(window));
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
  g_object_set_data_full(G_OBJECT(window), "quorbit-palette-drag", drag, g_object_unref);
  auto* state = new Resize;
  g_object_set_data_full(G_OBJECT(window), "quorbit-palette-resize", state,
                         [](gpointer p) { delete static_cast<Resize*>(p); });
  g_signal_connect(drag, "drag-begin", G_CALLBACK(drag_begin), state);
  g_signal_connect(drag, "drag-update", G_CALLBACK(drag_update), state);
}

// How the palette shows and hides.
//
// WebKit keeps the picture a view drew last and shows it again when the view's window
// maps, until it has drawn anew (a few hundred milliseconds after a map): a palette
// unmapped between showings would first show the list of its last showing. So:
//   parked   between showings the palette is mapped far off the screen and left to no
//            window manager (override-redirect): nothing lists, focuses or cycles to it,
//            nothing of it shows, and its view keeps drawing what its page shows (the
//            list, kept current by the history's change events). It is parked once
//            built, and again after every hide.
//   shown    presenting it unparks it (unmapped, given back to the window manager) and
//            maps it where it belongs, with the keyboard, veiled: under a compositor it
//            is wholly transparent (_NET_WM_WINDOW_OPACITY 0), so GTK and WebKit draw
//            all of it while nothing of it shows; without one its bounding shape is one
//            pixel of its top edge, which shows no more than that pixel but lets GTK
//            draw the view (WebKit draws its next frame only once GTK has put the last
//            one on the window; an empty shape would hold it back). Its input shape is
//            empty either way. A shape veil would not do under a compositor: what a
//            window draws outside its bounding shape is lost, and the compositor would
//            show the black of the undrawn window until GTK repainted.
//   unveiled the veil lifts once the page says it has drawn the current list (the page
//            is told of the showing before it is asked) and GTK has put the view's last
//            frame on the window: the page's answer can overtake the frame WebKit sends
//            beside it, so a redraw still pending then, or a window not yet drawn since
//            it mapped, is waited for (a frame of the window's clock). A page that has
//            not set itself up yet (at launch, or just after it moved to a fresh web
//            process) is asked again until it has; a palette unveiled before then would
//            show an empty list. The limits only keep a page that never answers from
//            hiding the palette: a second once the page has set itself up, four
//            seconds in all.
// The unmap and the map of unparking happen in one turn of the main loop, so the view
// never notices it was unmapped: a showing takes a few tens of milliseconds, the first
// one after launch included.
struct PaletteState {
  bool veiled = false;
  bool parked = false;
  std::uint64_t showing = 0;       // numbers the showings; an answer for an earlier one changes nothing
  bool drawn_since_map = false;    // the view drew since the latest showing mapped the window
  std::uint64_t lift_waiting = 0;  // a showing whose page answered, waiting for GTK to draw the view
  gint64 presented_at = 0;         // monotonic microseconds of the latest showing
  gint64 page_loading_at = 0;      // the page's last answer that it is still loading (its latest showing)
};

constexpr const char* kStateKey = "quorbit-palette-state";
constexpr gint64 kAnswerLimitUs = 1'000'000;  // a set-up page's answer is waited for this long
constexpr gint64 kLoadLimitUs = 4'000'000;    // and a page that is still loading this long
constexpr guint kAskAgainMs = 25;             // how soon a page not yet set up is asked again
// Awaits the page's promise that the current list is drawn; false from a page that has
// not set itself up yet (still loading).
constexpr std::string_view kDrawnScript =
    "if (!window.__quorbitPaletteDrawn) return false; await window.__quorbitPaletteDrawn(); return true;";

PaletteState& state_of(GtkWindow* window) {
  auto* state = static_cast<PaletteState*>(g_object_get_data(G_OBJECT(window), kStateKey));
  if (!state) {
    state = new PaletteState;
    g_object_set_data_full(G_OBJECT(window), kStateKey, state,
                           [](gpointer p) { delete static_cast<PaletteState*>(p); });
  }
  return *state;
}

bool veiled(GtkWidget* widget) {
  const auto* state = static_cast<const PaletteState*>(g_object_get_data(G_OBJECT(widget), kStateKey));
  return state && state->veiled;
}

// Without a compositing manager the clear corners of the palette's RGBA window would
// paint dark around the page's rounded frame: the window is cut to the outline, renewed
// with every size. With one, the window keeps its whole rectangle and the corners blend.
void fit_outline(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  if (veiled(widget) && !gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    cairo_rectangle_int_t pixel{gdk_window_get_width(gdk) / 2, 0, 1, 1};
    cairo_region_t* edge = cairo_region_create_rectangle(&pixel);
    gtk_widget_shape_combine_region(widget, edge);
    cairo_region_destroy(edge);
    // GDK gives the window that shape only once it is mapped, after the window manager
    // has shown it unveiled: the X server gets it now, before the map is asked for.
    if (GDK_IS_X11_WINDOW(gdk)) {
      XRectangle rect{short(pixel.x), 0, 1, 1};
      XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, &rect, 1, ShapeSet,
                              Unsorted);
    }
    return;
  }
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : palette_geometry::rounded_outline(width, height)) {
    cairo_rectangle_int_t row{int(r.x), int(r.y), int(r.width), int(r.height)};
    cairo_region_union_rectangle(region, &row);
  }
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

void attach_outline(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), "quorbit-palette-outline")) return;
  g_object_set_data(G_OBJECT(window), "quorbit-palette-outline", window);
  g_signal_connect(window, "size-allocate",
                   G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, gpointer) { fit_outline(widget); }), nullptr);
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) { fit_outline(widget); }), nullptr);
  g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(window)), "composited-changed",
                          G_CALLBACK(+[](GdkScreen*, gpointer widget) { fit_outline(GTK_WIDGET(widget)); }), window,
                          G_CONNECT_DEFAULT);
  fit_outline(GTK_WIDGET(window));
}

void set_veil(GtkWindow* window, bool on) {
  auto& state = state_of(window);
  state.veiled = on;
  state.lift_waiting = 0;
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_set_opacity(gdk, on && gdk_screen_is_composited(gdk_window_get_screen(gdk)) ? 0.0 : 1.0);
  fit_outline(GTK_WIDGET(window));
  cairo_region_t* none = on ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), none);
  if (none) cairo_region_destroy(none);
}

// Whether this showing still waits for its veil to lift.
bool waits(GtkWindow* window, std::uint64_t showing) {
  const auto& state = state_of(window);
  return state.veiled && !state.parked && state.showing == showing;
}

// Whether GTK has a redraw of the window to do (a frame WebKit sent that is not on the
// window yet). Reading the update area takes it, so it is handed back at once.
bool redraw_pending(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  cairo_region_t* area = gdk ? gdk_window_get_update_area(gdk) : nullptr;
  if (!area) return false;
  const bool pending = !cairo_region_is_empty(area);
  gdk_window_invalidate_region(gdk, area, TRUE);
  cairo_region_destroy(area);
  return pending;
}

// The page has drawn the current list: the veil lifts once the window shows it too.
void lift_when_on_window(GtkWindow* window, std::uint64_t showing) {
  if (!waits(window, showing)) return;
  auto& state = state_of(window);
  if (state.drawn_since_map && !redraw_pending(window)) return set_veil(window, false);
  state.lift_waiting = showing;
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window)))
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
}

// After every frame of the window: a showing waiting for GTK may lift now.
void on_after_paint(GdkFrameClock*, gpointer window) {
  const auto waiting = state_of(GTK_WINDOW(window)).lift_waiting;
  if (waiting) lift_when_on_window(GTK_WINDOW(window), waiting);
}

void on_view_draw(GtkWidget* view, cairo_t*, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(view);
  if (GTK_IS_WINDOW(window)) state_of(GTK_WINDOW(window)).drawn_since_map = true;
}

// Notes each drawing of the window's current view (a view made anew is noted again).
void watch_drawing(GtkWindow* window, WebKitWebView* view) {
  if (!g_object_get_data(G_OBJECT(window), "quorbit-palette-clock")) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    if (!clock) return;  // not realized: the next showing looks again
    g_object_set_data(G_OBJECT(window), "quorbit-palette-clock", clock);
    g_signal_connect_object(clock, "after-paint", G_CALLBACK(on_after_paint), window, G_CONNECT_DEFAULT);
  }
  if (view && !g_object_get_data(G_OBJECT(view), "quorbit-palette-drawn")) {
    g_object_set_data(G_OBJECT(view), "quorbit-palette-drawn", view);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_view_draw), nullptr);
  }
}

// One question to a showing's page; it holds its window and view.
struct Ask {
  GtkWindow* window;
  WebKitWebView* view;
  std::uint64_t showing;
};

void drop(Ask* ask) {
  g_object_unref(ask->window);
  g_object_unref(ask->view);
  delete ask;
}

void ask_page(Ask* ask);

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* ask = static_cast<Ask*>(data);
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  // A page without the question's function (still loading, or its document gone) is
  // asked again.
  const bool drawn = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (!waits(ask->window, ask->showing)) return drop(ask);
  if (drawn) {
    lift_when_on_window(ask->window, ask->showing);
    return drop(ask);
  }
  state_of(ask->window).page_loading_at = g_get_monotonic_time();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kAskAgainMs,
      [](gpointer p) -> gboolean {
        ask_page(static_cast<Ask*>(p));
        return G_SOURCE_REMOVE;
      },
      ask, nullptr);
}

void ask_page(Ask* ask) {
  if (!waits(ask->window, ask->showing)) return drop(ask);
  webkit_web_view_call_async_javascript_function(ask->view, kDrawnScript.data(), gssize(kDrawnScript.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_answer, ask);
}

// The showing's limits: checked every 100 ms while it is veiled.
struct Limit {
  GtkWindow* window;  // a reference, dropped with the limit
  std::uint64_t showing;
};

gboolean check_limit(gpointer data) {
  auto* limit = static_cast<Limit*>(data);
  if (!waits(limit->window, limit->showing)) return G_SOURCE_REMOVE;
  const auto& state = state_of(limit->window);
  const gint64 now = g_get_monotonic_time();
  const gint64 asked_from = std::max(state.presented_at, state.page_loading_at);
  if (now - asked_from < kAnswerLimitUs && now - state.presented_at < kLoadLimitUs) return G_SOURCE_CONTINUE;
  set_veil(limit->window, false);
  return G_SOURCE_REMOVE;
}

void lift_when_drawn(GtkWindow* window, WebKitWebView* view, std::uint64_t showing) {
  auto& state = state_of(window);
  state.presented_at = g_get_monotonic_time();
  state.page_loading_at = 0;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 100, check_limit, new Limit{GTK_WINDOW(g_object_ref(window)), showing},
                     [](gpointer p) {
                       auto* limit = static_cast<Limit*>(p);
                       g_object_unref(limit->window);
                       delete limit;
                     });
  if (view) ask_page(new Ask{GTK_WINDOW(g_object_ref(window)), WEBKIT_WEB_VIEW(g_object_ref(view)), showing});
}

constexpr int kParkedAt = -16000;  // root coordinates of a parked palette, both axes

// The window manager lets go of a hidden palette when it gets to its unmap: on a busy
// machine only after the palette was parked, and letting go puts the window back on the
// root where its frame was, mapped, which would leave the parked palette on the screen
// (a picture of its last showing that takes the clicks there). A parked palette put
// anywhere else goes back off the screen.
GdkFilterReturn keep_parked(GdkXEvent* native, GdkEvent*, gpointer window) {
  const auto* event = static_cast<const XEvent*>(native);
  int x = kParkedAt, y = kParkedAt;
  if (event->type == ReparentNotify && event->xreparent.window == event->xreparent.event) {
    x = event->xreparent.x;
    y = event->xreparent.y;
  } else if (event->type == ConfigureNotify && event->xconfigure.window == event->xconfigure.event) {
    x = event->xconfigure.x;
    y = event->xconfigure.y;
  }
  if ((x != kParkedAt || y != kParkedAt) && state_of(GTK_WINDOW(window)).parked)
    XMoveWindow(event->xany.display, event->xany.window, kParkedAt, kParkedAt);
  return GDK_FILTER_CONTINUE;
}

// Maps the hidden palette far off the screen, unmanaged and unveiled.
void park(GtkWindow* window) {
  auto& state = state_of(window);
  if (state.parked || gtk_widget_get_visible(GTK_WIDGET(window))) return;
  set_veil(window, false);
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!g_object_get_data(G_OBJECT(gdk), "quorbit-palette-kept-parked")) {
    g_object_set_data(G_OBJECT(gdk), "quorbit-palette-kept-parked", window);
    gdk_window_add_filter(gdk, keep_parked, window);
  }
  gdk_window_set_override_redirect(gdk, TRUE);
  gtk_window_move(window, kParkedAt, kParkedAt);
  gtk_widget_show(GTK_WIDGET(window));
  // GTK may keep the position it asked for last of the window manager (where the palette
  // showed): an unmanaged window goes where it is put.
  gdk_window_move(gdk, kParkedAt, kParkedAt);
  state.parked = true;
}

// Unmaps the parked palette and gives it back to the window manager; the caller places
// and maps it.
void unpark(GtkWindow* window) {
  auto& state = state_of(window);
  if (!state.parked) return;
  state.parked = false;
  gtk_widget_hide(GTK_WIDGET(window));
  gdk_window_set_override_redirect(gtk_widget_get_window(GTK_WIDGET(window)), FALSE);
}

// After every hide, before anything else the loop dispatches: parked, unless shown again
// meanwhile (as unparking hides the palette just before it maps it). The palette must not
// stay unmapped while events are dispatched: the web view hands a key its page left
// unhandled back to GTK, which drops a key event for a window that is not viewable, and
// the view then keeps the next key it is given from the page (a shortcut's Ctrl and Alt,
// answered after the shortcut hid the palette, would cost the next showing its Escape).
void on_hide(GtkWidget* widget, gpointer) {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer window) -> gboolean {
        park(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
}

void set_minimum(GtkWindow* window, double width, double height) {
  GdkGeometry geometry{};
  geometry.min_width = int(width);
  geometry.min_height = int(height);
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (auto* r = static_cast<Resize*>(g_object_get_data(G_OBJECT(window), "quorbit-palette-resize"))) {
    r->min_width = width;
    r->min_height = height;
  }
}

// A wait for the page's first drawn list, without a showing: asked again every 25 ms while
// the page is still loading, ended by the first answer that it is drawn or by the load
// limit, whichever comes first.
struct PageWait {
  window_shell::AppHandle app;
  std::string label;
  std::move_only_function<void()> done;
  bool finished = false;
  guint limit_source = 0;

  void finish() {
    if (std::exchange(finished, true)) return;
    if (limit_source) g_source_remove(std::exchange(limit_source, 0));
    if (done) done();
  }
};
using PageWaitRef = std::shared_ptr<PageWait>;

void ask_until_drawn(PageWaitRef wait);

void ask_again_later(PageWaitRef wait) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kAskAgainMs,
      [](gpointer p) -> gboolean {
        ask_until_drawn(*static_cast<PageWaitRef*>(p));
        return G_SOURCE_REMOVE;
      },
      new PageWaitRef(std::move(wait)), [](gpointer p) { delete static_cast<PageWaitRef*>(p); });
}

void ask_until_drawn(PageWaitRef wait) {
  if (wait->finished) return;
  auto n = native(wait->app, wait->label);
  if (!n || !n->view) return wait->finish();
  // The page may move to a fresh view meanwhile: each question goes to the current one.
  struct Question {
    PageWaitRef wait;
    WebKitWebView* view;
  };
  webkit_web_view_call_async_javascript_function(
      n->view, kDrawnScript.data(), gssize(kDrawnScript.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool drawn = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        g_object_unref(question->view);
        if (drawn) return question->wait->finish();
        ask_again_later(std::move(question->wait));
      },
      new Question{wait, WEBKIT_WEB_VIEW(g_object_ref(n->view))});
}

}  // namespace

void when_page_drawn(const window_shell::AppHandle& app, std::string_view label, std::move_only_function<void()> done) {
  auto wait = std::make_shared<PageWait>(PageWait{.app = app, .label = std::string(label), .done = std::move(done)});
  wait->limit_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(kLoadLimitUs / 1000),
      [](gpointer p) -> gboolean {
        auto& waiting = *static_cast<PageWaitRef*>(p);
        waiting->limit_source = 0;  // removed by returning
        waiting->finish();
        return G_SOURCE_REMOVE;
      },
      new PageWaitRef(wait), [](gpointer p) { delete static_cast<PageWaitRef*>(p); });
  ask_until_drawn(std::move(wait));
}

bool PaletteWindow::supports_clipboard_palette() { return true; }

Result<> PaletteWindow::configure_palette_window(const window_shell::AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto n = native(app, name);
    if (!n) return std::unexpected(n.error());
    gtk_window_set_decorated(n->window, FALSE);
    gtk_window_set_keep_above(n->window, TRUE);
    gtk_window_stick(n->window);
    gtk_window_set_skip_taskbar_hint(n->window, TRUE);
    gtk_window_set_skip_pager_hint(n->window, TRUE);
    gtk_window_set_type_hint(n->window, GDK_WINDOW_TYPE_HINT_DIALOG);
    attach_edge_drag(n->window);
    attach_outline(n->window);
    if (!g_object_get_data(G_OBJECT(n->window), kStateKey)) {
      g_signal_connect_after(n->window, "hide", G_CALLBACK(on_hide), nullptr);
      park(n->window);
    }
    return {};
  });
}

Result<std::pair<double, double>> PaletteWindow::present_palette_window(const window_shell::AppHandle& app,
                                                                        std::string_view label, double width,
                                                                        double height, double min_width,
                                                                        double min_height) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<std::pair<double, double>> {
    auto n = native(app, name);
    if (!n) return std::unexpected(n.error());
    // Through the shell, which keeps each window's visibility: the palette's hide and
    // toggle go by it.
    auto& state = state_of(n->window);
    set_veil(n->window, true);
    if (!state.parked && gtk_widget_get_visible(GTK_WIDGET(n->window))) (void)app.set_visible(name, false);
    unpark(n->window);
    std::pair applied{width, height};
    if (auto area = pointer_work_area()) {
      auto frame = palette_geometry::presented(*area, width, height);
      applied = {frame.width, frame.height};
      set_minimum(n->window, std::min(min_width, frame.width), std::min(min_height, frame.height));
      gtk_window_resize(n->window, int(frame.width), int(frame.height));
      gtk_window_move(n->window, int(frame.x), int(frame.y));
    }
    const auto showing = ++state.showing;
    state.drawn_since_map = false;
    watch_drawing(n->window, n->view);
    if (auto shown = app.set_visible(name, true); !shown) return std::unexpected(PlatformError(shown.error()));
    gtk_window_set_keep_above(n->window, TRUE);
    gtk_window_stick(n->window);
    take_keyboard(*n);
    lift_when_drawn(n->window, n->view, showing);
    return applied;
  });
}

bool PaletteWindow::palette_window_is_key_on_active_space(const window_shell::AppHandle& app, std::string_view label) {
  std::string name(label);
  auto xid = on_main(app, [&](MainThreadToken) -> Result<unsigned long> {
    auto n = native(app, name);
    if (!n) return std::unexpected(n.error());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(n->window));
    if (!gtk_widget_get_visible(GTK_WIDGET(n->window)) || !gdk || !GDK_IS_X11_WINDOW(gdk)) return 0ul;
    return gdk_x11_window_get_xid(gdk);
  });
  if (!xid || *xid == 0) return false;
  auto* connection = platform::linux_platform::focus_connection();
  if (!connection) return false;
  auto active = platform::x11::read_cardinal(*connection, connection->root(), connection->atom("_NET_ACTIVE_WINDOW"));
  return active && *active == *xid;
}

Result<> PaletteWindow::retake_palette_keyboard(const window_shell::AppHandle& app, std::string_view label) {
  std::string name(label);
  return on_main(app, [&](MainThreadToken) -> Result<> {
    auto n = native(app, name);
    if (!n) return std::unexpected(n.error());
    take_keyboard(*n);
    return {};
  });
}

}  // namespace quorbit::desktop::clipboard_palette::x11
