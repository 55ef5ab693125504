// The voice HUD on X11. See hud.h.
#include "desktop/voice_capture/x11/hud.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "desktop/platform/linux/windows/glass.h"

namespace quorbit::desktop::voice_capture::x11::voice_hud {
namespace {

using core::voice_gesture::HudPill;
using core::voice_gesture::PillKind;
using core::voice_gesture::SelectionKind;

// Shows a voice pill, a pointer trail and a selection outline in a single click-through X11 popup
// window. Mailbox::present keeps only the newest frame and gets drain to run, which hands that
// frame to draw_. On the main thread, draw stores the frame in hud, then places, shapes and maps
// the window and queues a repaint, and on_draw paints whatever hud holds at that moment. prepare
// has to succeed first, because draw does nothing without a window. Hiding takes two steps: the
// content goes at once, and a timer unmaps the window later. Only the window ids sit behind a
// mutex; hud and the paint counter belong to the main thread.
constexpr double pill_height = 48;
// Half of pill_height, so the pill's ends are full half circles.
constexpr double pill_radius = 24;
constexpr double bottom_gap = 64;
constexpr double top_gap = 56;
constexpr double badge_width = 52;  // the badge and the space around it
constexpr double label_padding = 16;
constexpr double time_gap = 12;
constexpr double edge_margin = 32;
// From one bar's left edge to the next: a bar 3 wide and a gap of 3.
constexpr double bar_step = 6;
constexpr double bar_gap = 8;  // between the last bar and the label
constexpr double stroke_width = 2.5;
constexpr std::size_t trail_segments = 10;
constexpr guint hide_delay_ms = 2000;
constexpr double loud_level = 0.35;

struct Colour {
  double r, g, b;
};

// The HUD's one window and what it shows. Main thread only.
struct Hud {
  GtkWidget* window = nullptr;
  std::optional<core::voice_gesture::HudFrame> frame;  // what the window shows; none while hidden
  bool rgba = false;    // the window has an RGBA visual (the screen was composited at its making)
  bool shaped = false;  // the window's shape is cut to the drawing
  bool mapped = false;
  guint spin = 0;           // the timer that turns the thinking spinner; 0 when none
  unsigned generation = 0;  // grows with every hide, so a late unmap of an older one does nothing
  int x = 0, y = 0, width = 0, height = 0;
};
Hud* hud = nullptr;
std::uint64_t paints = 0;  // main thread only

// Guards ids, the copy of the window's X id that window_ids can read without touching hud or GTK.
std::mutex ids_mutex;
std::vector<unsigned long> ids;  // under ids_mutex

// Takes only the tint's red, green and blue; callers give their own opacity through Paint::colour.
Colour highlight() {
  auto tint = platform::linux_glass::highlight_color(true, 1);
  return {tint.red, tint.green, tint.blue};
}

// Only builds the path; the caller fills or strokes it. The radius is cut to half the shorter side
// so the corner arcs can't overlap, and the new sub-path keeps cairo from drawing a line from an
// earlier current point.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// The caller owns the returned layout and must unref it. The size is absolute, so the font DPI
// doesn't scale it. A max_width of 0 means no limit; a positive one cuts the text with an ellipsis
// at the end.
PangoLayout* text(cairo_t* cr, const std::string& s, double size, bool monospace, int max_width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(monospace ? "Monospace" : "Sans");
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  if (!monospace) pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, s.c_str(), -1);
  if (max_width > 0) {
    pango_layout_set_width(layout, max_width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  return layout;
}

double layout_width(PangoLayout* layout) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return w;
}

// `opaque` draws everything at full strength: the shape mask of an uncomposited screen.
struct Paint {
  cairo_t* cr;
  bool opaque;
  // Turning a mask into a region drops pixels that are half transparent or fainter, so a 0.12 ring
  // would vanish from the shape if its alpha weren't raised to 1 here.
  void colour(Colour c, double alpha) const { cairo_set_source_rgba(cr, c.r, c.g, c.b, opaque ? 1 : alpha); }
};

// Splits the trail into at most ten strokes, each with one opacity, rising towards the end of the
// vector. Fewer than two points draw nothing, which also keeps n - 1 from being zero as a divisor.
void paint_trail(const Paint& p, const std::vector<core::voice_gesture::Pointer>& trail) {
  std::size_t n = trail.size();
  if (n < 2) return;
  std::size_t segments = std::min(n - 1, trail_segments);
  cairo_set_line_width(p.cr, stroke_width);
  cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
  for (std::size_t i = 0; i < segments; ++i) {
    // Each stroke starts at the point where the one before ended, so there are no gaps. With 21
    // points, stroke 0 covers points 0 to 2 and stroke 9 covers 18 to 20.
    std::size_t start = i * (n - 1) / segments, end = (i + 1) * (n - 1) / segments;
    cairo_move_to(p.cr, trail[start].x, trail[start].y);
    for (std::size_t k = start + 1; k <= end; ++k) cairo_line_to(p.cr, trail[k].x, trail[k].y);
    // The mean position of the stroke's points, scaled to 0.8 at most. With 21 points the first
    // stroke gets 1.5 / 21 * 0.8, about 0.06, and the last 19.5 / 21 * 0.8, about 0.74.
    double opacity = ((static_cast<double>(start + end) - 1) / 2 + 1) / static_cast<double>(n) * 0.8;
    p.colour(highlight(), opacity);
    cairo_stroke(p.cr);
  }
}

void paint_selection(const Paint& p, const core::voice_gesture::HudFrame& frame) {
  const auto& r = frame.selection;
  // An empty rectangle must stop here: scaling by zero below would put the cairo context into an
  // error state and nothing after it would draw.
  if (frame.selection_kind == SelectionKind::none || r.width <= 0 || r.height <= 0) return;
  if (frame.selection_kind == SelectionKind::circle) {
    cairo_save(p.cr);
    cairo_translate(p.cr, r.x + r.width / 2, r.y + r.height / 2);
    cairo_scale(p.cr, r.width / 2, r.height / 2);
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    // Restoring keeps the path but drops the scale, so the outline is an ellipse with an even line
    // width.
    cairo_restore(p.cr);
  } else {
    rounded(p.cr, r.x, r.y, r.width, r.height, 3);
  }
  const double dashes[] = {6, 4};
  cairo_set_dash(p.cr, dashes, 2, 0);
  cairo_set_line_width(p.cr, stroke_width);
  p.colour(highlight(), 1);
  cairo_stroke(p.cr);
  // Back to solid lines, or the pill's border and symbols, painted later on the same context,
  // would be dashed.
  cairo_set_dash(p.cr, nullptr, 0, 0);
}

// The badge's symbol, drawn in a 32-point square at (x, y).
void paint_symbol(const Paint& p, const HudPill& pill, bool selected, double x, double y) {
  cairo_t* cr = p.cr;
  double cx = x + 16, cy = y + 16;
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  p.colour({0.96, 0.96, 0.96}, 1);
  if (pill.kind == PillKind::thinking) {
    // A faint ring, a turning arc of 30 % of it and a centre dot, in the highlight colour.
    cairo_set_line_width(cr, 3);
    p.colour({1, 1, 1}, 0.12);
    cairo_arc(cr, cx, cy, 12, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
    // One turn takes 0.9 seconds, read from the clock, so late or skipped timer ticks don't change
    // the speed. 225000 microseconds into a turn gives a quarter turn, pi / 2.
    double turn = std::fmod(static_cast<double>(g_get_monotonic_time()) / 900000.0, 1.0) * 2 * std::numbers::pi;
    p.colour(highlight(), 1);
    // Cairo's angles grow clockwise on screen, so subtracting the turn spins the arc anticlockwise
    // from the top.
    cairo_arc(cr, cx, cy, 12, -std::numbers::pi / 2 - turn, -std::numbers::pi / 2 - turn + 0.6 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 3, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  } else if (pill.kind == PillKind::notice) {
    cairo_arc(cr, cx, cy, 7, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy - 1);
    cairo_line_to(cr, cx, cy + 3.5);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy - 3.5, 1.1, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  } else if (selected) {
    for (int corner = 0; corner < 4; ++corner) {  // a viewfinder's four corners
      // Corners 0 to 3 are top left, top right, bottom left and bottom right.
      double sx = corner % 2 ? 1 : -1, sy = corner / 2 ? 1 : -1;
      cairo_move_to(cr, cx + sx * 7, cy + sy * 3);
      cairo_line_to(cr, cx + sx * 7, cy + sy * 7);
      cairo_line_to(cr, cx + sx * 3, cy + sy * 7);
      cairo_stroke(cr);
    }
  } else {
    rounded(cr, cx - 3, cy - 8, 6, 11, 3);  // a microphone
    cairo_fill(cr);
    cairo_arc(cr, cx, cy - 1, 6, 0, std::numbers::pi);
    cairo_stroke(cr);
    cairo_move_to(cr, cx, cy + 5);
    cairo_line_to(cr, cx, cy + 8);
    cairo_stroke(cr);
  }
}

// The disc is centred at (21, 21) from the given corner with radius 16, so the 32-point symbol
// square starts 5 in. The glow has radius 20 and is painted first, leaving a rim around the disc.
void paint_badge(const Paint& p, const HudPill& pill, double x, double y) {
  bool selected = pill.kind == PillKind::area_selected;
  Colour accent = highlight();
  if (pill.kind == PillKind::listening && pill.loud) {  // a glow ring while the voice is loud
    p.colour(accent, 0.35);
    cairo_arc(p.cr, x + 21, y + 21, 20, 0, 2 * std::numbers::pi);
    cairo_fill(p.cr);
  }
  switch (pill.kind) {
    case PillKind::notice:
      p.colour({1.0, 0.62, 0.04}, 0.35);
      break;
    case PillKind::thinking:
      p.colour({1, 1, 1}, 0.08);
      break;
    default:
      p.colour(accent, selected ? 0.45 : 0.3);
  }
  cairo_arc(p.cr, x + 21, y + 21, 16, 0, 2 * std::numbers::pi);
  cairo_fill(p.cr);
  paint_symbol(p, pill, selected, x + 5, y + 5);
}

// Lays out the time first, gives the label what room is left, then sizes the box from the label's
// measured width, so a short label makes a narrow pill. In a window 400 wide with no bars or time,
// the label may take 400 - 64 - 52 - 16 = 268.
void paint_pill(const Paint& p, const HudPill& pill, double width, double height) {
  cairo_t* cr = p.cr;
  double most = std::max(1.0, width - 2 * edge_margin);
  // Must equal what the bar loop and the step after it add to x. Ten levels give 60 - 3 + 8 = 65
  // in both places.
  double bars = pill.levels.empty() ? 0 : bar_step * static_cast<double>(pill.levels.size()) - 3 + bar_gap;
  PangoLayout* time = pill.elapsed ? text(cr, *pill.elapsed, 12, true, 0) : nullptr;
  double time_width = time ? layout_width(time) : 0;
  double room = most - badge_width - bars - label_padding - (time ? time_gap + time_width : 0);
  // At least 1, because text() takes 0 or less as unlimited and the label would then run out of
  // the pill.
  PangoLayout* label = text(cr, pill.label, 13, false, std::max(1, static_cast<int>(room)));
  Box box = pill_box(pill, width, height, layout_width(label) + bars, time_width);

  rounded(cr, box.x, box.y, box.width, box.height, pill_radius);
  p.colour({22 / 255.0, 22 / 255.0, 22 / 255.0}, 0.92);
  cairo_fill_preserve(cr);
  p.colour({1, 1, 1}, 0.1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  paint_badge(p, pill, box.x + 5, box.y + 3);

  double x = box.x + badge_width;
  for (double level : pill.levels) {
    // The finite check comes first because clamp would let a NaN through.
    double l = std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0);
    // Silence leaves a dot 3 high and full level a bar 24 high; 0.5 gives 13.5, centred in the
    // pill, at opacity 0.675.
    double h = 3 + 21 * l;
    rounded(cr, x, box.y + (pill_height - h) / 2, 3, h, 1.5);
    p.colour(highlight(), 0.35 + 0.65 * l);
    cairo_fill(cr);
    x += bar_step;
  }
  if (!pill.levels.empty()) x += bar_gap - 3;
  // The pill is always dark, so its text takes the dark appearance's colours.
  double grey = pill.kind == PillKind::thinking ? 171 / 255.0 : 245 / 255.0;
  int label_h = 0, label_w = 0;
  pango_layout_get_pixel_size(label, &label_w, &label_h);
  p.colour({grey, grey, grey}, 1);
  cairo_move_to(cr, x, box.y + (pill_height - label_h) / 2);
  pango_cairo_show_layout(cr, label);
  if (time) {
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(time, &tw, &th);
    p.colour({171 / 255.0, 171 / 255.0, 171 / 255.0}, 1);
    cairo_move_to(cr, box.x + box.width - label_padding - tw, box.y + (pill_height - th) / 2);
    pango_cairo_show_layout(cr, time);
    g_object_unref(time);
  }
  g_object_unref(label);
}

// The pill is painted last, so it covers the trail and selection where they meet.
void paint(cairo_t* cr, const core::voice_gesture::HudFrame& frame, double width, double height, bool opaque) {
  Paint p{cr, opaque};
  paint_trail(p, frame.trail);
  paint_selection(p, frame);
  if (frame.pill) paint_pill(p, *frame.pill, width, height);
}

// Without a compositor (or without an RGBA window) the window's shape becomes what the
// frame draws; with one the whole window is transparent and needs no shape.
void shape_to_drawing(Hud& h) {
  if (h.rgba && gdk_screen_is_composited(gtk_widget_get_screen(h.window))) {
    if (h.shaped) gtk_widget_shape_combine_region(h.window, nullptr);
    h.shaped = false;
    return;
  }
  h.shaped = true;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(1, h.width), std::max(1, h.height));
  cairo_t* cr = cairo_create(mask);
  // With no frame the mask stays blank and the region empty, so the window shows nothing even
  // while it is still mapped.
  if (h.frame) paint(cr, *h.frame, h.width, h.height, true);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  gtk_widget_shape_combine_region(h.window, region);
  cairo_region_destroy(region);
  cairo_surface_destroy(mask);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  ++paints;
  // SOURCE replaces the old pixels with transparent ones; under OVER, painting with alpha 0 would
  // change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (hud && hud->frame)
    paint(cr, *hud->frame, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), false);
  return TRUE;
}

// Call after each change of mapped. An unmapped window publishes an empty list.
void note_ids(const Hud& h) {
  std::vector<unsigned long> now;
  if (h.mapped && h.window)
    if (GdkWindow* gdk = gtk_widget_get_window(h.window); gdk && GDK_IS_X11_WINDOW(gdk))
      now.push_back(GDK_WINDOW_XID(gdk));
  std::lock_guard lock(ids_mutex);
  ids = std::move(now);
}

void place(Hud& h, const core::geometry::Rect& display) {
  int x = static_cast<int>(std::lround(display.x)), y = static_cast<int>(std::lround(display.y));
  int w = std::max(1, static_cast<int>(std::lround(display.width)));
  int hgt = std::max(1, static_cast<int>(std::lround(display.height)));
  // Skips move and resize requests while the display stays the same. The first call always gets
  // past this, since the stored width starts at 0 and w is at least 1.
  if (x == h.x && y == h.y && w == h.width && hgt == h.height) return;
  h.x = x, h.y = y, h.width = w, h.height = hgt;
  gtk_window_move(GTK_WINDOW(h.window), x, y);
  gtk_widget_set_size_request(h.window, w, hgt);
  gtk_window_resize(GTK_WINDOW(h.window), w, hgt);
}

// Turns the thinking spinner while the pill thinks.
gboolean spin(gpointer) {
  if (hud && hud->frame && hud->frame->pill && hud->frame->pill->kind == PillKind::thinking) {
    gtk_widget_queue_draw(hud->window);
    return G_SOURCE_CONTINUE;
  }
  // Returning G_SOURCE_REMOVE ends the timer, so its id is cleared for draw to start a new one at
  // the next thinking pill.
  if (hud) hud->spin = 0;
  return G_SOURCE_REMOVE;
}

// Acts only if the HUD is still hidden by the same hide that set this timer. If hide 5 is followed
// by a new frame and hide 6, timer 5 finds generation 6 and leaves the unmap to timer 6.
gboolean unmap_later(gpointer data) {
  auto generation = static_cast<unsigned>(GPOINTER_TO_UINT(data));
  if (hud && !hud->frame && hud->generation == generation && hud->mapped) {
    gtk_widget_hide(hud->window);
    hud->mapped = false;
    note_ids(*hud);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

// label_width includes the level bars. In a 1920 by 1080 window, a label of 100 without a time
// gives a width of 168, x = 876 and, at the bottom, y = 968.
Box pill_box(const HudPill& pill, double width, double height, double label_width, double time_width) {
  double w = badge_width + label_width + label_padding;
  if (pill.elapsed) w += time_gap + time_width;
  w = std::round(std::min(w, std::max(1.0, width - 2 * edge_margin)));
  double y = pill.top ? top_gap : height - bottom_gap - pill_height;
  return {std::round((width - w) / 2), y, w, pill_height};
}

// Builds the window but leaves it unmapped; draw shows it. A repeated call replaces the old window
// and picks the visual afresh, and its spinner timer is removed first. Returns false, changing
// nothing, when there is no default screen.
bool prepare() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return false;
  if (hud) {
    if (hud->spin) g_source_remove(hud->spin);
    gtk_widget_destroy(hud->window);
    delete hud;
    hud = nullptr;
  }
  auto* h = new Hud;
  h->window = gtk_window_new(GTK_WINDOW_POPUP);  // override-redirect
  gtk_window_set_title(GTK_WINDOW(h->window), "Quorbit voice overlay");
  gtk_widget_set_app_paintable(h->window, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(h->window, rgba);
    h->rgba = true;
  }
  gtk_window_set_accept_focus(GTK_WINDOW(h->window), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(h->window), FALSE);
  g_signal_connect(h->window, "draw", G_CALLBACK(on_draw), nullptr);
  // Realizing creates the X window with the visual chosen above, so the visual has to be set
  // before this.
  gtk_widget_realize(h->window);
  // Click-through: an empty input shape sends every pointer event to what lies below.
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(h->window, empty);
  cairo_region_destroy(empty);
  hud = h;
  return true;
}

void draw(const std::optional<core::voice_gesture::HudFrame>& frame) {
  if (!hud) return;
  Hud& h = *hud;
  if (!frame) {
    // A repeated hide stops here, so it neither raises the generation nor starts another timer.
    if (!h.frame) return;
    h.frame.reset();
    ++h.generation;
    shape_to_drawing(h);
    gtk_widget_queue_draw(h.window);
    g_timeout_add(hide_delay_ms, unmap_later, GUINT_TO_POINTER(h.generation));
    return;
  }
  h.frame = frame;
  // One spinner timer at a time; a non-zero id means it is already running.
  if (frame->pill && frame->pill->kind == PillKind::thinking && !h.spin) h.spin = g_timeout_add(33, spin, nullptr);
  // Placing comes before shaping because the mask takes its size from the stored width and height,
  // and both come before mapping so the window first appears in its right place and shape.
  place(h, frame->display);
  shape_to_drawing(h);
  if (!h.mapped) {
    gtk_widget_show(h.window);
    h.mapped = true;
    note_ids(h);
  }
  gtk_widget_queue_draw(h.window);
}

std::uint64_t paint_count() { return paints; }

std::vector<unsigned long> window_ids() {
  std::lock_guard lock(ids_mutex);
  return ids;
}

void Mailbox::present(std::optional<core::voice_gesture::HudFrame> frame, bool on_main_thread, const Post& post) {
  {
    // The lock ends with this block because drain takes mutex_ itself.
    std::lock_guard lock(mutex_);
    pending_ = std::move(frame);
  }
  if (on_main_thread) return drain();
  if (scheduled_.exchange(true)) return;  // a drain is on its way and takes the newest frame
  // If posting fails no drain will come, so the flag is cleared to let a later present post again,
  // and the waiting frame is dropped.
  if (!post([this] { drain(); })) {
    scheduled_ = false;
    std::lock_guard lock(mutex_);
    pending_.reset();
  }
}

void Mailbox::drain() {
  // Cleared before the frame is taken. Cleared afterwards, a frame stored in between would find
  // the flag still set, post nothing and stay undrawn.
  scheduled_ = false;
  // The outer optional says whether anything waits; an empty inner one is a request to hide.
  // Nothing waits if an earlier drain already took the frame.
  std::optional<std::optional<core::voice_gesture::HudFrame>> next;
  {
    std::lock_guard lock(mutex_);
    next.swap(pending_);
  }
  // Called outside the lock, so a present on another thread needn't wait for the drawing.
  if (next) draw_(*next);
}

}  // namespace quorbit::desktop::voice_capture::x11::voice_hud
