// The card column window, its geometry, shapes, Close All control and events. See
// cards.h.
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "core/tasks/tasks.h"
#include "desktop/platform/linux/windows/drags.h"
#include "desktop/ports/card_actions.h"
#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/column_window.h"
#include "desktop/preview/x11/preview_keys.h"
#include "desktop/preview/x11/preview_windows.h"

namespace quorbit::desktop::preview::x11::cards {

namespace {

using core::geometry::Point;
using core::geometry::Rect;

constexpr double close_all_height = 26;
// What the preview keys hear while the pointer is between the cards of the stack.
constexpr std::string_view gap_label = "card-column";

struct CloseAll {
  std::uint64_t counter = 0;  // raised by every update and hide; late hides compare it
  bool hovered = false, pressed = false, shown = false, unhidden = false;
  Animated alpha{0};
  double x = 0, y = 0, width = 0;  // column coordinates
  Rect frame() const { return Rect::of(x, y, width, close_all_height); }
};

struct Column {
  explicit Column(window_shell::AppHandle a) : app(std::move(a)) {}
  window_shell::AppHandle app;
  GtkWidget* window = nullptr;
  Rect frame;                                    // on the screen
  std::vector<std::unique_ptr<CardView>> cards;  // in the order they were made
  CloseAll close_all;
  std::optional<std::string> under_pointer;  // the card the pointer is over
  std::optional<std::string> grabbed;        // the card a press went to, until release
  bool over_gap = false;                     // the pointer is over the stack but on no card
  guint gap_poll = 0;
  guint tick = 0;
  std::vector<std::string> moving;  // cards animating at the last frame
  std::uint64_t draws = 0;
  std::uint64_t slow_watch = 0;                       // raised by each watch of slow motion; older timers stop
  std::vector<std::pair<std::string, Rect>> painted;  // each card's frame when last drawn
  cairo_region_t* shape = nullptr;                    // the input shape set last
  Window below = None;   // the frame of our focused window the column is stacked below; None: on top
  guint focus_look = 0;  // the idle look at our focused window, while one is due
};

// The column of this process, main thread only, kept until the process ends.
std::unique_ptr<Column>& slot() {
  static std::unique_ptr<Column> column;
  return column;
}

bool inside(const Rect& f, Point p) {
  return p.x >= f.min_x() && p.x < f.max_x() && p.y >= f.min_y() && p.y < f.max_y();
}

Rect geometry(const x11::PreviewScreen& screen, double margin) {
  const Rect& f = screen.frame;
  const Rect& v = screen.visible;
  double x = v.max_x() - margin - card_width - 8;
  double bottom = std::min(v.max_y(), f.max_y() - 128);
  double height = std::max(bottom - v.min_y(), 176.0);
  return Rect::of(std::round(x), std::round(bottom - height), std::round(f.max_x() - x), std::round(height));
}

// Whether a card animates on the frame clock at t. The break card's slow motions (the
// ring's drain, the halo's breathing) are not counted: watch_slow_motion redraws them.
bool any_running(const CardView& c, double t) {
  for (const Animated* a : {&c.x, &c.y, &c.alpha, &c.strip, &c.flash, &c.ring, &c.picture_scale, &c.pill_rise,
                            &c.pill_alpha, &c.ring_end, &c.check_end, &c.glyph_scale, &c.glyph_squash})
    if (a->running(t)) return true;
  return c.halo.running(t) && !c.halo.tween->repeat_reversed;
}

void watch_slow_motion();

void renew_shape();

void watch_our_windows();

gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer) {
  auto& column = slot();
  if (!column) return G_SOURCE_REMOVE;
  const double t = now();
  bool running = column->close_all.alpha.running(t);
  if (running) gtk_widget_queue_draw(column->window);
  std::vector<std::string> moving;
  for (auto& card : column->cards) {
    const bool was_moving = std::find(column->moving.begin(), column->moving.end(), card->id) != column->moving.end();
    if (any_running(*card, t)) moving.push_back(card->id);
    // One more frame after the last animation ends draws its end state.
    else if (!was_moving)
      continue;
    invalidate(*card);
  }
  running = running || !moving.empty();
  column->moving = std::move(moving);
  if (!running) {
    column->tick = 0;
    watch_slow_motion();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// The time from t to the next visible step of a card's slow motion, sampled a frame
// apart; a second at most, then it is looked at again.
double next_slow_step(const CardView& card, const SlowLook& look, double t) {
  constexpr double frame = 1.0 / 60;
  for (int k = 1; k <= 60; ++k)
    if (slow_look(card, t + k * frame) != look) return k * frame;
  return 1;
}

// A break card's ring drains and its halo breathes for as long as the break lasts. Driven
// by the frame clock they would redraw the card on every frame; instead the card is
// redrawn when what it shows differs from what was drawn, and the next look is timed for
// the next visible step (a few times a second).
void watch_slow_motion() {
  auto& column = slot();
  if (!column) return;
  const auto generation = ++column->slow_watch;
  const double t = now();
  std::optional<double> next;
  for (auto& card : column->cards) {
    auto look = slow_look(*card, t);
    if (!look) continue;
    if (look != card->drawn_look) invalidate(*card);
    const double step = next_slow_step(*card, *look, t);
    next = next ? std::min(*next, step) : step;
  }
  if (!next) return;
  later(
      [generation] {
        auto& col = slot();
        if (col && col->slow_watch == generation) watch_slow_motion();
      },
      *next);
}

void draw_close_all_control(cairo_t* cr, const CloseAll& control, double t) {
  const double alpha = std::clamp(control.alpha.shown(t), 0.0, 1.0);
  if (!control.unhidden || alpha <= 0.001) return;
  const double v = control.pressed ? 64 / 255.0 : control.hovered ? 46 / 255.0 : 27 / 255.0;
  const double a = control.pressed || control.hovered ? 0.96 : 0.92;
  cairo_save(cr);
  cairo_push_group(cr);
  const double r = close_all_height / 2, x = control.x, y = control.y, w = control.width;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  draw_shadow(cr, w, close_all_height, r);
  cairo_restore(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, v, v, v, a);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  auto [tw, th] = text_size("Close All", "Sans Medium 12px");
  Colour label = control.hovered ? highlight_colour() : Colour{1, 1, 1};
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans Medium 12px");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, "Close All", -1);
  cairo_set_source_rgb(cr, label.r, label.g, label.b);
  cairo_move_to(cr, x + 12, y + std::floor((close_all_height - th) / 2));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  (void)tw;
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  auto& column = slot();
  if (!column) return FALSE;
  ++column->draws;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  const double t = now();
  for (auto& card : column->cards) {
    auto f = card->shown_frame(t);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const double m = shadow_margin;
    if (f.max_x() + m < x1 || f.min_x() - m > x2 || f.max_y() + m < y1 || f.min_y() - m > y2) continue;
    cairo_save(cr);
    cairo_translate(cr, f.x, f.y);
    draw_card(cr, *card, t);
    cairo_restore(cr);
    card->drawn_look = slow_look(*card, t);
  }
  draw_close_all_control(cr, column->close_all, t);
  return TRUE;
}

CardView* card_under(Column& column, Point local) {
  const double t = now();
  for (auto it = column.cards.rbegin(); it != column.cards.rend(); ++it)
    if ((*it)->placed() && !(*it)->closing && inside((*it)->shown_frame(t), local)) return it->get();
  return nullptr;
}

Point card_point(const CardView& card, Point local) {
  auto f = card.shown_frame(now());
  return {local.x - f.x, local.y - f.y};
}

void close_all();
std::vector<CardView*> placed_cards();

// The rectangle around the placed cards and a shown Close All (column coordinates).
std::optional<Rect> stack_bounds(Column& column) {
  const double t = now();
  std::optional<Rect> bounds;
  auto add = [&](const Rect& f) {
    if (!bounds) {
      bounds = f;
      return;
    }
    double x1 = std::min(bounds->min_x(), f.min_x()), y1 = std::min(bounds->min_y(), f.min_y());
    double x2 = std::max(bounds->max_x(), f.max_x()), y2 = std::max(bounds->max_y(), f.max_y());
    bounds = Rect::of(x1, y1, x2 - x1, y2 - y1);
  };
  for (CardView* card : placed_cards()) add(card->shown_frame(t));
  if (column.close_all.shown) add(column.close_all.frame());
  return bounds;
}

Point pointer_in_column(const Column& column) {
  GdkDisplay* display = gdk_display_get_default();
  int x = 0, y = 0;
  gdk_window_get_device_position(gdk_get_default_root_window(),
                                 gdk_seat_get_pointer(gdk_display_get_default_seat(display)), &x, &y, nullptr);
  return {x - column.frame.x, y - column.frame.y};
}

// Between the cards no event reaches the column (the input shape has holes there), yet
// Alt+Escape over the stack closes all cards: while the pointer is in the stack's
// rectangle but on no card, the preview keys are told so, polled every 100 ms.
void set_over_gap(Column& column, bool over) {
  if (column.over_gap == over) return;
  column.over_gap = over;
  x11::pointer_over(column.app, std::string(gap_label), over);
}

gboolean poll_gap(gpointer) {
  auto& column = slot();
  if (!column) return G_SOURCE_REMOVE;
  auto bounds = stack_bounds(*column);
  bool over = !column->under_pointer && bounds && inside(*bounds, pointer_in_column(*column));
  set_over_gap(*column, over);
  if (over) return G_SOURCE_CONTINUE;
  column->gap_poll = 0;
  return G_SOURCE_REMOVE;
}

void watch_gap(Column& column) {
  if (column.under_pointer) {
    set_over_gap(column, false);
    return;
  }
  if (!column.gap_poll && poll_gap(nullptr) == G_SOURCE_CONTINUE)
    column.gap_poll = g_timeout_add(100, poll_gap, nullptr);
}

void set_close_all_hovered(bool hovered) {
  auto& c = slot()->close_all;
  if (c.hovered == hovered) return;
  c.hovered = hovered;
  if (!hovered) c.pressed = false;
  gtk_widget_queue_draw(slot()->window);
  update_close_all();
}

// The pointer moved to a column point (or left the column): hover changes go to the
// cards and to Close All.
void pointer_at(std::optional<Point> local) {
  auto& column = *slot();
  const bool over_control =
      local && column.close_all.shown && inside(column.close_all.frame(), *local) && !column.grabbed;
  CardView* card = nullptr;
  if (column.grabbed)
    card = find(*column.grabbed);
  else if (local && !over_control)
    card = card_under(column, *local);
  std::optional<std::string> id = card ? std::optional(card->id) : std::nullopt;
  if (column.under_pointer && column.under_pointer != id) {
    std::string old = *column.under_pointer;
    column.under_pointer.reset();
    if (CardView* previous = find(old)) pointer_update(*previous, std::nullopt);
  }
  column.under_pointer = id;
  if (card) pointer_update(*card, local ? std::optional(card_point(*card, *local)) : std::nullopt);
  set_close_all_hovered(over_control);
  watch_gap(column);
}

Point root_of(double x, double y) { return {x, y}; }

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer) {
  auto& column = slot();
  if (!column) return FALSE;
  Point local{event->x, event->y};
  if (column->grabbed) {
    if (CardView* card = find(*column->grabbed); card && card->phase != Phase::idle) {
      drag(*card, root_of(event->x_root, event->y_root), reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
  }
  pointer_at(local);
  return TRUE;
}

// A card that appears under a still pointer gets it as it would by moving there.
gboolean on_enter(GtkWidget*, GdkEventCrossing* event, gpointer) {
  if (!slot() || slot()->grabbed) return FALSE;
  pointer_at(Point{event->x, event->y});
  return FALSE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer) {
  auto& column = slot();
  if (!column) return FALSE;
  // A crossing into a child window of ours or a grab of our own keeps the hover.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if (column->grabbed && event->mode == GDK_CROSSING_NORMAL) return FALSE;
  pointer_at(std::nullopt);
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer) {
  auto& column = slot();
  if (!column || event->button != 1) return FALSE;
  Point local{event->x, event->y};
  auto& control = column->close_all;
  if (control.shown && inside(control.frame(), local)) {
    if (event->type == GDK_BUTTON_PRESS) {
      control.pressed = true;
      gtk_widget_queue_draw(column->window);
    }
    return TRUE;
  }
  CardView* card = card_under(*column, local);
  if (!card) return FALSE;
  if (event->type == GDK_2BUTTON_PRESS) {
    card->click_count = 2;
    return TRUE;
  }
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  card->click_count = 1;
  column->grabbed = card->id;
  press(*card, card_point(*card, local), root_of(event->x_root, event->y_root));
  return TRUE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer) {
  auto& column = slot();
  if (!column || event->button != 1) return FALSE;
  Point local{event->x, event->y};
  auto& control = column->close_all;
  if (control.pressed) {
    control.pressed = false;
    gtk_widget_queue_draw(column->window);
    if (control.shown && inside(control.frame(), local)) close_all();
    return TRUE;
  }
  auto grabbed = std::exchange(column->grabbed, std::nullopt);
  if (!grabbed) return FALSE;
  if (CardView* card = find(*grabbed)) release(*card, card_point(*card, local), root_of(event->x_root, event->y_root));
  pointer_at(local);
  return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
  auto& column = slot();
  if (!column) return FALSE;
  CardView* card = card_under(*column, {event->x, event->y});
  if (!card) return FALSE;
  double dx = 0, dy = 0;
  bool precise = false;
  switch (event->direction) {
    case GDK_SCROLL_SMOOTH: {
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
      // Touchpads report distances; a wheel's smooth steps count as wheel steps.
      GdkDevice* device = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(event));
      precise = !device || gdk_device_get_source(device) != GDK_SOURCE_MOUSE;
      // GTK reports a rightward swipe as a positive x delta; the card moves with it.
      break;
    }
    case GDK_SCROLL_LEFT:
      dx = -1;
      break;
    case GDK_SCROLL_RIGHT:
      dx = 1;
      break;
    case GDK_SCROLL_UP:
      dy = -1;
      break;
    case GDK_SCROLL_DOWN:
      dy = 1;
      break;
  }
  scroll(*card, dx, dy, precise);
  return TRUE;
}

GtkWidget* build_window(const Rect& frame) {
  // Unmanaged (override-redirect), as the original panel floats above every window and
  // no window manager frames it: a frame would take the clicks that the window's input
  // shape lets through (openbox copies only a client's bounding shape to its frame), and
  // could push the column back inside the work area.
  GtkWidget* widget = GTK_WIDGET(g_object_new(column_window_type(), "type", GTK_WINDOW_POPUP, nullptr));
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, "Quorbit screenshots");
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
    gtk_widget_set_visual(widget, visual);
  gtk_widget_set_app_paintable(widget, TRUE);
  gtk_window_set_resizable(window, FALSE);
  // Never focused: neither when mapped nor when clicked (the WM input hint is false).
  x11::set_card_hints(window);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_SCROLL_MASK |
                                    GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(widget, "enter-notify-event", G_CALLBACK(on_enter), nullptr);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(on_release), nullptr);
  g_signal_connect(widget, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  // Closing it would leave the cards nowhere: the window stays until the process ends.
  g_signal_connect(widget, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_window_set_default_size(window, int(frame.width), int(frame.height));
  gtk_widget_set_size_request(widget, int(frame.width), int(frame.height));
  gtk_window_move(window, int(frame.x), int(frame.y));
  gtk_widget_realize(widget);
  return widget;
}

platform::Result<Column*> column(const window_shell::AppHandle& app) {
  auto& column = slot();
  if (column) return column.get();
  auto screen = x11::preview_screen(app, true);
  if (!screen) return std::unexpected(screen.error());
  auto made = std::make_unique<Column>(app);
  made->frame = geometry(*screen, 18);
  made->window = build_window(made->frame);
  watch_our_windows();
  column = std::move(made);
  renew_shape();
  return column.get();
}

// ---- our windows under the column ------------------------------------------------------
//
// The column floats above every window, so that a new capture's card is seen over
// whatever the user works in. Our own windows open clear of it (placement's
// clear_of_cards), but one the user moves under it would lose its controls there: while
// one of our framed windows has the keyboard and a card overlaps its frame, the column
// is stacked right below that window's frame (still above every other window); once the
// keyboard leaves our windows, or the window no longer meets a card, the column goes back
// to the top. The window manager's frame is only named as the sibling of our own window's
// restack, never changed.

Window x_id(GtkWidget* widget) {
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk && GDK_IS_X11_WINDOW(gdk) ? GDK_WINDOW_XID(gdk) : None;
}

// The window of ours that has the keyboard, framed (a main window or a dialog of ours).
GtkWindow* focused_window_of_ours(const Column& column) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) {
    auto* window = GTK_WINDOW(t->data);
    if (GTK_WIDGET(window) != column.window && gtk_window_is_active(window) && gtk_window_get_decorated(window) &&
        gtk_widget_get_mapped(GTK_WIDGET(window)))
      found = window;
  }
  g_list_free(toplevels);
  return found;
}

// Whether a placed card's home meets the rectangle (screen coordinates): where the card
// stands once it has slid in.
bool meets_a_card(const Column& column, const GdkRectangle& r) {
  for (const auto& card : column.cards) {
    if (!card->placed() || card->closing) continue;
    const double x = *card->home_x + column.frame.x, y = card->home_y + column.frame.y;
    if (x < r.x + r.width && r.x < x + card_width && y < r.y + r.height && r.y < y + card_height) return true;
  }
  return false;
}

// The window that holds ours directly below the root: the window manager's frame, or ours.
Window outermost(Display* d, Window w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
}

void keep_clear_of_focused_window() {
  auto& column = slot();
  if (!column || !gtk_widget_get_mapped(column->window)) return;
  const Window ours = x_id(column->window);
  GdkDisplay* display = gtk_widget_get_display(column->window);
  if (ours == None || !GDK_IS_X11_DISPLAY(display)) return;
  Display* d = gdk_x11_display_get_xdisplay(display);
  Window below = None;
  if (GtkWindow* focused = focused_window_of_ours(*column)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(focused)), &frame);
    if (meets_a_card(*column, frame)) {
      gdk_x11_display_error_trap_push(display);
      below = outermost(d, x_id(GTK_WIDGET(focused)));
      gdk_x11_display_error_trap_pop_ignored(display);
    }
  }
  if (below == column->below) return;
  gdk_x11_display_error_trap_push(display);  // the frame may have gone meanwhile
  if (below != None) {
    XWindowChanges changes{};
    changes.sibling = below;
    changes.stack_mode = Below;
    XConfigureWindow(d, ours, CWSibling | CWStackMode, &changes);
  } else {
    XRaiseWindow(d, ours);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  column->below = below;
}

// Coalesces the focus and move events of a burst into one look, after them.
void look_at_focus_soon() {
  auto& column = slot();
  if (!column || column->focus_look) return;
  column->focus_look = g_idle_add(
      [](gpointer) -> gboolean {
        if (auto& c = slot()) c->focus_look = 0;
        keep_clear_of_focused_window();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Every window of ours that gains or loses the keyboard, or moves.
gboolean on_window_change(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count >= 1 && GTK_IS_WINDOW(g_value_get_object(&values[0]))) look_at_focus_soon();
  return TRUE;  // stay installed
}

void watch_our_windows() {
  static const bool installed = [] {
    for (const char* signal : {"focus-in-event", "focus-out-event", "configure-event"})
      g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, on_window_change, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

// Maps the column above every window (but the one of ours worked in under it), or unmaps it.
void set_mapped(Column& column, bool mapped) {
  if (gtk_widget_get_visible(column.window) == mapped) return;
  if (!mapped) {
    gtk_widget_hide(column.window);
    return;
  }
  gtk_widget_show(column.window);
  gdk_window_raise(gtk_widget_get_window(column.window));
  column.below = None;
  keep_clear_of_focused_window();
}

void renew_shape() {
  auto& column = slot();
  if (!column || !column->window) return;
  const double t = now();
  cairo_region_t* region = cairo_region_create();
  for (auto& card : column->cards) {
    if (!card->placed() || card->alpha.shown(t) <= 0.001) continue;
    auto f = card->shown_frame(t);
    cairo_rectangle_int_t r{int(std::floor(f.x)), int(std::floor(f.y)), int(card_width), int(card_height)};
    cairo_region_union_rectangle(region, &r);
  }
  if (column->close_all.shown) {
    auto f = column->close_all.frame();
    cairo_rectangle_int_t r{int(f.x), int(f.y), int(std::ceil(f.width)), int(close_all_height)};
    cairo_region_union_rectangle(region, &r);
  }
  // Mapped only while it shows something: an empty column is not there at all, so
  // nothing of it is ever in the way (nor in a capture's list of our windows).
  const bool wanted = !cairo_region_is_empty(region);
  if (column->shape && cairo_region_equal(column->shape, region)) {
    cairo_region_destroy(region);
    set_mapped(*column, wanted);
    return;
  }
  if (column->shape) cairo_region_destroy(column->shape);
  column->shape = region;
  gtk_widget_input_shape_combine_region(column->window, region);
  // Without a compositor an ARGB window's clear pixels show black: cut the window to the
  // same region.
  if (!gdk_screen_is_composited(gtk_widget_get_screen(column->window)))
    gtk_widget_shape_combine_region(column->window, region);
  set_mapped(*column, wanted);
  // Sent now: the pointer's next move must already meet the new shape.
  gdk_display_flush(gtk_widget_get_display(column->window));
}

void hide_close_all() {
  auto& column = *slot();
  auto& c = column.close_all;
  const auto counter = ++c.counter;
  c.pressed = false;
  if (!c.shown) return;
  c.shown = c.hovered = false;
  fade(c.alpha, curves::ease_out, 0, 0.12);
  animate();
  renew_shape();
  gtk_widget_queue_draw(column.window);
  later(
      [counter] {
        auto& col = slot();
        if (!col || col->close_all.counter != counter || col->close_all.shown) return;
        col->close_all.unhidden = false;
        gtk_widget_queue_draw(col->window);
      },
      0.15);
}

void close_all() {
  hide_close_all();
  auto& column = slot();
  if (!column) return;
  (void)core::blocking_pool().post([app = column->app] {
    if (auto cards = app.try_state<ports::CardActions>()) cards->close_all_cards(app);
  });
}

std::vector<CardView*> placed_cards() {
  std::vector<CardView*> out;
  if (!slot()) return out;
  for (auto& card : slot()->cards)
    if (card->placed() && !card->closing) out.push_back(card.get());
  return out;
}

}  // namespace

// ---- inner operations ------------------------------------------------------------------

CardView* find(std::string_view id) {
  auto& column = slot();
  if (!column) return nullptr;
  for (auto& card : column->cards)
    if (card->id == id) return card.get();
  return nullptr;
}

void remove(const std::string& id) {
  auto& column = slot();
  if (!column) return;
  auto it = std::find_if(column->cards.begin(), column->cards.end(), [&](auto& c) { return c->id == id; });
  if (it != column->cards.end()) {
    invalidate(**it);
    forget_accessible(**it);
    if (column->under_pointer == id) {
      column->under_pointer.reset();
      x11::pointer_over(column->app, id, false);
    }
    if (column->grabbed == id) column->grabbed.reset();
    forget_share_question(id);
    std::erase_if(column->painted, [&](auto& p) { return p.first == id; });
    column->cards.erase(it);
  }
  renew_shape();
  update_close_all();
}

double column_width() { return slot() ? slot()->frame.width : card_width + 8; }

Rect screen_frame(const CardView& card) {
  auto f = card.shown_frame(now());
  if (!slot()) return f;
  return Rect::of(f.x + slot()->frame.x, f.y + slot()->frame.y, f.width, f.height);
}

void invalidate(CardView& card) {
  auto& column = slot();
  if (!column || !column->window) return;
  const auto f = card.shown_frame(now());
  auto it = std::find_if(column->painted.begin(), column->painted.end(), [&](auto& p) { return p.first == card.id; });
  auto queue = [&](const Rect& r) {
    const int m = int(shadow_margin) + 1;
    gtk_widget_queue_draw_area(column->window, int(std::floor(r.x)) - m, int(std::floor(r.y)) - m,
                               int(r.width) + 2 * m + 1, int(r.height) + 2 * m + 1);
  };
  if (it == column->painted.end()) {
    column->painted.emplace_back(card.id, f);
  } else {
    if (it->second != f) queue(it->second);
    it->second = f;
  }
  queue(f);
  renew_shape();
}

void animate() {
  auto& column = slot();
  if (!column || column->tick || !column->window) return;
  column->tick = gtk_widget_add_tick_callback(column->window, on_tick, nullptr, nullptr);
}

void update_close_all() {
  auto& column = slot();
  if (!column) return;
  auto placed = placed_cards();
  auto closable = std::count_if(placed.begin(), placed.end(), [](CardView* c) { return c->closable(); });
  auto& c = column->close_all;
  const auto counter = ++c.counter;
  const bool any_hovered = std::any_of(placed.begin(), placed.end(), [](CardView* card) { return card->hovered; });
  if (c.hovered || any_hovered) {
    if (closable < 2) {
      hide_close_all();
      return;
    }
    auto [tw, th] = text_size("Close All", "Sans Medium 12px");
    (void)th;
    c.width = std::ceil(tw) + 24;
    const double height = column->frame.height;
    double top_up = 0;
    for (CardView* card : placed) top_up = std::max(top_up, height - card->home_y - card_height + card_height + 8);
    const double y_up = std::max(0.0, std::min(top_up, height - close_all_height));
    const double x = std::round((card_width - c.width) / 2) + 8, y = height - y_up - close_all_height;
    if (x != c.x || y != c.y) gtk_widget_queue_draw(column->window);
    c.x = x;
    c.y = y;
    if (!c.shown) {
      c.shown = c.unhidden = true;
      fade(c.alpha, curves::ease_out, 1, 0.15);
      animate();
      gtk_widget_queue_draw(column->window);
    }
    renew_shape();
    return;
  }
  if (closable < 2) {
    hide_close_all();
    return;
  }
  if (!c.shown) return;
  later(
      [counter] {
        auto& col = slot();
        if (col && col->close_all.counter == counter) hide_close_all();
      },
      0.35);
}

bool close_all_hovered() { return slot() && slot()->close_all.shown && slot()->close_all.hovered; }

platform::Result<> drag_card(CardView& card, const std::string& path, GdkEvent* event) {
  auto& column = slot();
  if (!column || !gtk_widget_get_window(column->window))
    return std::unexpected(platform::PlatformError::native("The card is no longer shown."));
  return platform::linux_drags::drag_from_widget(card.app, card.id, path, column->window, event,
                                                 [app = card.app, id = card.id](bool dropped_off_screen) {
                                                   set_dragging(id, false);
                                                   if (!dropped_off_screen) return;
                                                   if (auto keys = app.try_state<ports::CardKeys>())
                                                     keys->card_dropped_off_screen(app, id);
                                                 });
}

// ---- entry points ----------------------------------------------------------------------

platform::Result<> prepare(const window_shell::AppHandle& app) {
  auto made = column(app);
  if (!made) return std::unexpected(made.error());
  return {};
}

platform::Result<> show(const window_shell::AppHandle& app, const std::string& id, records::CardContent content) {
  if (CardView* card = find(id)) {
    if (!card->closing) {
      replace(*card, std::move(content));
      return {};
    }
    remove(id);
  }
  auto made = column(app);
  if (!made) return std::unexpected(made.error());
  auto card = make_card(app, id, std::move(content), (*made)->frame.width + 8, 0);
  (*made)->cards.push_back(std::move(card));
  return {};
}

platform::Result<> update(const window_shell::AppHandle&, const std::string& id, records::CardContent content) {
  if (CardView* card = find(id)) replace(*card, std::move(content));
  return {};
}

platform::Result<> place(const window_shell::AppHandle& app, const std::vector<std::string>& ids, double margin,
                         double spacing) {
  auto made = column(app);
  if (!made) return std::unexpected(made.error());
  Column& col = **made;
  auto screen = x11::preview_screen(app, true);
  if (!screen) return std::unexpected(screen.error());
  const Rect frame = geometry(*screen, margin);
  const bool moved = frame != col.frame;
  if (moved) {
    col.frame = frame;
    gtk_widget_set_size_request(col.window, int(frame.width), int(frame.height));
    gtk_window_resize(GTK_WINDOW(col.window), int(frame.width), int(frame.height));
    gtk_window_move(GTK_WINDOW(col.window), int(frame.x), int(frame.y));
  }
  const bool animated = !moved && !reduce_motion();
  lead() = 0;
  if (animated)
    for (const auto& id : ids)
      if (CardView* card = find(id); card && !card->closing && !card->placed()) lead() = 0.15;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CardView* card = find(ids[i]);
    if (!card || card->closing) continue;
    const double y = frame.height - (margin + (card_height + spacing) * double(i)) - card_height;
    const bool first = !card->placed();
    const bool home_changed = !first && card->home_y != y;
    card->home_x = 8;
    card->home_y = y;
    if (first) {
      if (animated) {
        card->x.set(frame.width + 8);
        card->y.set(y);
        slide_x(*card, curves::glide, 8, 0.48);
      } else {
        card->x.set(8);
        card->y.set(y);
        invalidate(*card);
      }
      arrive(*card, animated);
    } else if (home_changed || moved) {
      if (animated) {
        slide_y(*card, curves::glide, y, 0.48);
      } else {
        stop(*card);
        card->x.set(card->phase == Phase::idle ? 8 : card->x.shown(now()));
        card->y.set(y);
        invalidate(*card);
      }
    }
  }
  lead() = 0;
  if (moved) gtk_widget_queue_draw(col.window);
  renew_shape();
  update_close_all();
  keep_clear_of_focused_window();  // the cards may meet our focused window now, or no longer
  return {};
}

bool dismiss(const window_shell::AppHandle&, const std::string& id) {
  CardView* card = find(id);
  if (!card) return false;
  if (card->closing) return true;
  card->closing = card->busy = true;
  card->hovered_button.reset();
  forget_share_question(id);
  refresh(*card);
  update_close_all();
  x11::hide_quick_preview_of(id);
  if (!reduce_motion() && card->placed()) {
    slide_x(*card, curves::snap, column_width() + 8, 0.12);
    fade(card->alpha, curves::ease_out, 0, 0.18);
    after(
        id,
        [](CardView& c) {
          if (c.closing) remove(c.id);
        },
        0.23);
  } else {
    remove(id);
  }
  return true;
}

std::optional<CardAt> card_at(Point p) {
  auto& column = slot();
  if (!column || !gtk_widget_get_visible(column->window)) return std::nullopt;
  Point local{p.x - column->frame.x, p.y - column->frame.y};
  const double t = now();
  for (auto& card : column->cards)
    if (card->placed() && !card->closing && inside(card->shown_frame(t), local)) return CardAt{card->id};
  return std::nullopt;
}

bool dismiss_at(Point p) {
  auto found = card_at(p);
  if (!found) return false;
  CardView* card = find(found->id);
  if (!card) return false;
  perform(*card, records::PreviewAction::dismiss);
  return true;
}

bool dismiss_all_at(Point p) {
  auto& column = slot();
  if (!column || !gtk_widget_get_visible(column->window)) return false;
  auto placed = placed_cards();
  if (std::none_of(placed.begin(), placed.end(), [](CardView* c) { return c->closable(); })) return false;
  auto bounds = stack_bounds(*column);
  if (!bounds || !inside(*bounds, {p.x - column->frame.x, p.y - column->frame.y})) return false;
  close_all();
  return true;
}

bool set_dragging(const std::string& id, bool dragging) {
  CardView* card = find(id);
  if (!card) return false;
  card->dragging_out = dragging;
  if (!dragging && card->phase == Phase::dragging_out) card->phase = Phase::idle;
  // The drag took the pointer away from the column; the press it began with is over.
  if (!dragging && slot()->grabbed == id) slot()->grabbed.reset();
  refresh(*card);
  if (!dragging) schedule_auto_dismiss(*card);
  return true;
}

std::vector<CardFacts> cards() {
  std::vector<CardFacts> out;
  auto& column = slot();
  if (!column) return out;
  const double t = now();
  for (auto& card : column->cards) {
    CardFacts facts;
    facts.id = card->id;
    facts.frame = screen_frame(*card);
    facts.placed = card->placed();
    facts.closing = card->closing;
    facts.hovered = card->hovered;
    facts.busy = card->busy;
    facts.asking = asking_share(card->id);
    if (card->drawn) {
      facts.controls = card->drawn->controls;
      facts.pill = card->drawn->pill;
      facts.status = card->drawn->status;
    }
    if (card->tooltip_shown && card->tooltip_button < card->buttons.size())
      facts.tooltip = card->buttons[card->tooltip_button].button.label;
    facts.countdown = card->countdown;
    if (const auto* face = std::get_if<desktop::records::BreakFace>(&card->content.face))
      facts.ring = card->ring_end.running(t) || !face->deadline ? card->ring_end.shown(t) : fraction(*face, 0);
    for (auto& b : card->buttons) facts.buttons.push_back(b.button.label);
    out.push_back(std::move(facts));
  }
  return out;
}

GtkWidget* column_window() { return slot() ? slot()->window : nullptr; }

std::optional<Rect> close_all_frame() {
  auto& column = slot();
  if (!column || !column->close_all.shown) return std::nullopt;
  auto f = column->close_all.frame();
  return Rect::of(f.x + column->frame.x, f.y + column->frame.y, f.width, f.height);
}

std::uint64_t draw_count() { return slot() ? slot()->draws : 0; }

void forget_column() {
  auto& column = slot();
  if (!column) return;
  for (auto& card : column->cards) {
    forget_accessible(*card);
    forget_share_question(card->id);
  }
  if (column->under_pointer) x11::pointer_over(column->app, *column->under_pointer, false);
  column->cards.clear();
  if (column->tick) gtk_widget_remove_tick_callback(column->window, column->tick);
  if (column->gap_poll) g_source_remove(column->gap_poll);
  if (column->focus_look) g_source_remove(column->focus_look);
  set_over_gap(*column, false);
  if (column->shape) cairo_region_destroy(column->shape);
  gtk_widget_destroy(column->window);
  column.reset();
}

}  // namespace quorbit::desktop::preview::x11::cards
