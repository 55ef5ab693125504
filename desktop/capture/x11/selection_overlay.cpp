// The selection overlay. See selection_overlay.h.
#include "desktop/capture/x11/selection_overlay.h"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace quorbit::desktop::capture::x11 {

namespace {

constexpr std::chrono::milliseconds grab_patience{200};
// X window positions are signed 16-bit numbers, which this fits; a 3840 pixel wide overlay parked
// here ends at x = -12160.
constexpr int parked = -16000;  // where the overlay waits between picks, off every screen

// Takes the corners in either order. The far edge is exclusive: 350,250 and 550,370 give 200 by
// 120, and two points in the same pixel give 0 by 0, which on_button treats as a click.
platform::x11::PixelRect normalised(std::pair<double, double> a, std::pair<double, double> b) {
  const double x0 = std::floor(std::min(a.first, b.first)), y0 = std::floor(std::min(a.second, b.second));
  const double x1 = std::floor(std::max(a.first, b.first)), y1 = std::floor(std::max(a.second, b.second));
  return {int(x0), int(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

// Right and bottom edges are outside, so of two windows side by side just one contains a point on
// their border. The sum is done in double because a negative x plus an unsigned width would wrap.
bool contains(const platform::x11::PixelRect& r, double x, double y) {
  return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

// The parts of `a` outside `b`: above, below, left and right of their overlap.
std::vector<platform::x11::PixelRect> minus(const platform::x11::PixelRect& a, const platform::x11::PixelRect& b) {
  // Widened to long before adding, since a window hanging off the left of the screen has a
  // negative x and the width is unsigned.
  const long ax1 = long{a.x} + a.width, ay1 = long{a.y} + a.height;
  const long left = std::max<long>(a.x, b.x), right = std::min<long>(ax1, long{b.x} + b.width);
  const long top = std::max<long>(a.y, b.y), bottom = std::min<long>(ay1, long{b.y} + b.height);
  // No overlap, touching edges included: `a` stays whole.
  if (left >= right || top >= bottom) return {a};
  std::vector<platform::x11::PixelRect> out;
  // Drops empty strips, so an `a` that is wholly covered gives an empty list.
  auto add = [&](long x0, long y0, long x1, long y1) {
    if (x1 > x0 && y1 > y0) out.push_back({int(x0), int(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)});
  };
  // The strips above and below take the full width, the side ones just the overlap's height, so no
  // pixel is in two pieces. With `a` 100 by 100 at 0,0 and `b` 50 by 40 at 20,30 they are 100x30,
  // 100x30, 20x40 and 30x40: 8000 pixels, which is 10000 less the 2000 covered.
  add(a.x, a.y, ax1, top);
  add(a.x, bottom, ax1, ay1);
  add(a.x, top, left, bottom);
  add(right, top, ax1, bottom);
  return out;
}

// Rectangles are kept in screen pixels while cairo draws in GTK's units: at scale 2, 200 pixels
// are 100 units.
void rectangle(cairo_t* cr, const platform::x11::PixelRect& r, double s) {
  cairo_rectangle(cr, r.x / s, r.y / s, r.width / s, r.height / s);
}

}  // namespace

// Starts from the whole frame and cuts each cover out of every piece left so far. Nothing in front
// gives back the frame alone, full cover gives an empty list; paint_window tells the cases apart
// by this.
std::vector<platform::x11::PixelRect> uncovered_parts(const platform::x11::PixelRect& frame,
                                                      const std::vector<platform::x11::PixelRect>& above) {
  std::vector<platform::x11::PixelRect> parts{frame};
  for (const auto& cover : above) {
    std::vector<platform::x11::PixelRect> rest;
    for (const auto& part : parts)
      for (const auto& piece : minus(part, cover)) rest.push_back(piece);
    parts = std::move(rest);
  }
  return parts;
}

// Realizes the window without mapping it, so that start() has an X window to size, fill and grab
// for before the first show.
SelectionOverlay::SelectionOverlay(GdkDisplay* display) {
  window_ = gtk_window_new(GTK_WINDOW_POPUP);  // override-redirect: no window manager decoration or placement
  // A reference of our own keeps `window_` valid through gtk_widget_destroy until the destructor's
  // unref.
  g_object_ref_sink(window_);
  if (display) gtk_window_set_screen(GTK_WINDOW(window_), gdk_display_get_default_screen(display));
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_widget_add_events(window_,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK);
  gtk_widget_set_can_focus(window_, TRUE);
  g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
  // Painted straight onto the window: each paint starts with the whole dimmed frame, so
  // no moment shows less, and GTK's buffer would be a fresh screen-sized pixmap a paint.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_set_double_buffered(window_, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_realize(window_);
}

// gtk_window_move tells GTK the position, gdk_window_move moves the X window itself at once.
void SelectionOverlay::move(int x, int y) {
  gtk_window_move(GTK_WINDOW(window_), x, y);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) gdk_window_move(gdk_window, x, y);
}

// Off every screen and below every other window: a parked overlay is in no one's way.
void SelectionOverlay::park() {
  move(parked, parked);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) gdk_window_lower(gdk_window);
}

// An open pick gets its `cancelled` result first, while the window still exists for finish() to
// park. The handlers hold a raw `this`, so the window must be destroyed before the object is gone.
SelectionOverlay::~SelectionOverlay() {
  cancel();
  grab_.cancel();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// Opens one pick and returns without waiting for it; the outcome comes through `done`, called from
// finish(). The frame's pixmaps must live until then, because the surfaces and the window
// background refer to them. Call it on the GTK thread.
void SelectionOverlay::start(SelectionMode mode, FrozenPixmaps frame, std::vector<PickableWindow> windows, double scale,
                             std::function<void(platform::Result<Selection>)> done, WindowPixels window_pixels) {
  // `done_` doubles as the mark of an open pick. The newcomer is refused through its own callback,
  // and the running pick keeps its state.
  if (done_) {
    done(std::unexpected(platform::PlatformError::capture("A screenshot selection is already open.")));
    return;
  }
  mode_ = mode;
  frame_ = frame;
  windows_ = std::move(windows);
  window_pixels_ = std::move(window_pixels);
  // The drawing code divides by the scale, so zero or less becomes 1.
  scale_ = scale > 0 ? scale : 1;
  done_ = std::move(done);
  press_.reset();
  // No position is known before the first pointer event; paint_crosshair draws nothing for
  // negative values.
  pointer_ = {-1, -1};
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkDisplay* display = gtk_widget_get_display(window_);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Visual* visual = DefaultVisual(xdisplay, DefaultScreen(xdisplay));
  // The pixmaps were made on the capture's connection; the X server shares them.
  surface_ = cairo_xlib_surface_create(xdisplay, frame_.picture, visual, int(frame_.width), int(frame_.height));
  // Both surfaces merely wrap the pixmaps: destroying them in finish() doesn't free what the
  // capture owns.
  dimmed_ = cairo_xlib_surface_create(xdisplay, frame_.dimmed, visual, int(frame_.width), int(frame_.height));
  // With the device scale set, a 3840 by 2160 pixmap at scale 2 is drawn as 1920 by 1080 units,
  // pixel for pixel on the screen.
  cairo_surface_set_device_scale(surface_, scale_, scale_);
  cairo_surface_set_device_scale(dimmed_, scale_, scale_);
  // Mapped once and parked off the screen between picks: a compositor gives a window a
  // screen-sized pixmap of its own when it maps, which costs a 4K screen some 40 ms.
  const int width = int(std::ceil(frame_.width / scale_)), height = int(std::ceil(frame_.height / scale_));
  // Rounded up so that the last pixel is covered: 1367 pixels at scale 2 need 684 units, not 683.
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  gdk_window_resize(gdk_window, width, height);
  // Just the first pick maps the window, and it is parked beforehand so that it appears off the
  // screen.
  if (!gtk_widget_get_visible(window_)) {
    park();
    gtk_widget_show(window_);
  }
  // The parked window takes the new frame before it comes over the screen (else a
  // compositor would show the last pick's for a moment).
  set_background(frame_.dimmed);
  // XClearWindow fills the window with the background set just above. The trap is there because an
  // X error would otherwise reach GDK's handler, which ends the program.
  gdk_x11_display_error_trap_push(display);
  XClearWindow(xdisplay, GDK_WINDOW_XID(gdk_window));
  gdk_x11_display_error_trap_pop_ignored(display);
  gdk_window_set_cursor(gdk_window, gdk_cursor_new_from_name(display, "crosshair"));
  // The keyboard and pointer are ours before the overlay shows: a key pressed the moment
  // it appears is the overlay's.
  grab_.start(gdk_window, GDK_SEAT_CAPABILITY_ALL, grab_patience, [this](bool grabbed) {
    grabbed_ = grabbed;
    if (grabbed)
      gtk_widget_grab_focus(window_);
    else
      finish(std::unexpected(platform::PlatformError::capture(grab_held_sentence)));
  });
  move(0, 0);
  gdk_window_raise(gdk_window);
  // Waits until the server has handled the move and raise: FramePicker brings hidden windows back
  // once start() returns, and they must come up under the overlay.
  gdk_display_sync(display);
  gtk_widget_queue_draw(window_);
}

// The window's X background: what the server fills it with the moment it maps, before
// GTK has painted (None: nothing).
void SelectionOverlay::set_background(unsigned long pixmap) {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_x11_display_error_trap_push(display);
  XSetWindowBackgroundPixmap(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_window), pixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Does nothing when no pick is open, so Escape, an exit request and the destructor may all call
// it.
void SelectionOverlay::cancel() {
  if (done_) finish(std::unexpected(platform::PlatformError::cancelled()));
}

// Every end of an open pick comes through here. Input is released and the overlay parked first,
// then all uses of the frame are dropped, and the callback runs last because its receiver may free
// the pixmaps.
void SelectionOverlay::finish(platform::Result<Selection> result) {
  grab_.cancel();
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(display));
  grabbed_ = false;
  park();
  // The window background still names the frame's dimmed pixmap, so it is cleared along with the
  // surfaces.
  set_background(None);
  for (cairo_surface_t** surface : {&surface_, &dimmed_})
    if (*surface) {
      cairo_surface_destroy(*surface);
      *surface = nullptr;
    }
  gdk_display_sync(display);  // the server is done with the pixmaps before `done` lets them go
  frame_ = {};
  windows_.clear();
  window_pixels_ = nullptr;
  for (auto& w : window_surfaces_)
    if (w.surface) cairo_surface_destroy(w.surface);
  window_surfaces_.clear();
  // Moved out and cleared before the call, so the overlay already counts as free when `done` runs
  // and the same callback can't be called twice.
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(result));
}

// `windows_` is ordered front to back, as FramePicker lists them, so the first match is the window
// on top.
const PickableWindow* SelectionOverlay::hovered() const {
  for (const auto& w : windows_)
    if (contains(w.frame, pointer_.first, pointer_.second)) return &w;
  return nullptr;
}

// In a region pick there is nothing to show until the button goes down; in a window pick it is the
// frame under the pointer.
std::optional<platform::x11::PixelRect> SelectionOverlay::highlighted() const {
  if (mode_ == SelectionMode::region) {
    if (!press_) return std::nullopt;
    return normalised(*press_, pointer_);
  }
  if (const auto* w = hovered()) return w->frame;
  return std::nullopt;
}

// Reads a window's pixels at its first use and keeps the answer for the rest of the pick. A failed
// read is kept too, as a null surface, so it isn't repeated at every paint.
cairo_surface_t* SelectionOverlay::window_surface(const PickableWindow& window) {
  for (const auto& w : window_surfaces_)
    if (w.client == window.client) return w.surface;
  WindowSurface made{window.client, nullptr, nullptr};
  if (window_pixels_)
    if (auto read = window_pixels_(window.client, window.frame);
        read && read->width == window.frame.width && read->height == window.frame.height) {
      // Cairo draws from these bytes without copying them. They are kept beside the surface, and
      // finish() destroys the surface before it clears the list.
      made.pixels = std::make_unique<platform::x11::BgrxFrame>(std::move(*read));
      made.surface =
          cairo_image_surface_create_for_data(made.pixels->bytes.data(), CAIRO_FORMAT_RGB24, int(made.pixels->width),
                                              int(made.pixels->height), int(made.pixels->width * 4));
      cairo_surface_set_device_scale(made.surface, scale_, scale_);
    }
  window_surfaces_.push_back(std::move(made));
  return window_surfaces_.back().surface;
}

// Undims what the picture will hold of the window and outlines its frame.
void SelectionOverlay::paint_window(cairo_t* cr, const PickableWindow& window) {
  const double s = scale_;
  // The pieces are cut from the frame, so a single piece of the frame's full size means that
  // nothing lies in front.
  const bool covered = window.uncovered.size() != 1 || window.uncovered.front().width != window.frame.width ||
                       window.uncovered.front().height != window.frame.height;
  cairo_surface_t* own = covered ? window_surface(window) : nullptr;
  cairo_save(cr);
  if (own) {
    // The compositor's copy of the window: covered parts as the picture shows them.
    cairo_set_source_surface(cr, own, window.frame.x / s, window.frame.y / s);
  } else {
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Without a copy of its own, the window is lit just where it shows in the frozen frame. An
    // empty list clips everything away, and the window stays dim inside its outline.
    for (const auto& part : window.uncovered) rectangle(cr, part, s);
    cairo_clip(cr);
  }
  rectangle(cr, window.frame, s);
  cairo_fill(cr);
  cairo_restore(cr);
}

void SelectionOverlay::paint_crosshair(cairo_t* cr) const {
  if (pointer_.first < 0 || pointer_.second < 0) return;
  const double s = scale_, w = frame_.width / s, h = frame_.height / s;
  // A line one unit wide centred on a half fills one whole column or row: x = 301 pixels at scale
  // 2 gives floor(150.5) + 0.5 = 150.5.
  const double x = std::floor(pointer_.first / s) + 0.5, y = std::floor(pointer_.second / s) + 0.5;
  cairo_save(cr);
  cairo_set_line_width(cr, 1);
  // A dark line beside a light one reads on any background.
  for (const auto& [offset, shade] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
    cairo_set_source_rgba(cr, shade, shade, shade, 0.8);
    cairo_move_to(cr, 0, y + offset);
    cairo_line_to(cr, w, y + offset);
    cairo_move_to(cr, x + offset, 0);
    cairo_line_to(cr, x + offset, h);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// "width × height" in pixels in a dark label below and right of the pointer, moved
// inside the screen near its edges.
void SelectionOverlay::paint_size(cairo_t* cr, const platform::x11::PixelRect& area) const {
  // The label counts screen pixels, not units: an area of 100 by 60 units at scale 2 reads 200 ×
  // 120.
  const std::string text = std::to_string(area.width) + " \u00D7 " + std::to_string(area.height);
  cairo_save(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  constexpr double pad = 5, gap = 14;
  const double s = scale_, box_w = extents.x_advance + 2 * pad, box_h = 12 + 2 * pad;
  const double screen_w = frame_.width / s, screen_h = frame_.height / s;
  double x = pointer_.first / s + gap, y = pointer_.second / s + gap;
  // Flips to the other side of the pointer: on a 1920 wide screen, with the pointer at 1900 and a
  // box of 80, 1914 + 80 is too far, so x becomes 1900 - 14 - 80 = 1806.
  if (x + box_w > screen_w) x = pointer_.first / s - gap - box_w;
  if (y + box_h > screen_h) y = pointer_.second / s - gap - box_h;
  // After a flip on a very small screen the box could start before 0.
  x = std::max(0.0, x);
  y = std::max(0.0, y);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
  cairo_new_sub_path(cr);
  constexpr double r = 4;
  // Four quarter circles, clockwise from the top right; cairo joins each to the next with a
  // straight edge.
  cairo_arc(cr, x + box_w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + box_w - r, y + box_h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + box_h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x + pad - extents.x_bearing, y + pad + 12 - 2);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

gboolean SelectionOverlay::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  // Between picks there is no frame to draw. TRUE keeps GTK from drawing anything of its own.
  if (!self->surface_) return TRUE;
  // SOURCE replaces whatever the window held; the translucent lines and label that follow need
  // OVER to blend.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, self->dimmed_, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double s = self->scale_;
  auto hole = self->highlighted();
  // A drag that has not yet spanned a pixel has no area to light, though its size label is still
  // drawn below.
  if (hole && hole->width > 0 && hole->height > 0) {
    if (const auto* window = self->mode_ == SelectionMode::window ? self->hovered() : nullptr) {
      self->paint_window(cr, *window);
    } else {
      cairo_set_source_surface(cr, self->surface_, 0, 0);
      rectangle(cr, *hole, s);
      cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, 1);
    // Half a unit outside the area, so the stroke covers the unit next to the edge and hides none
    // of the selected picture.
    cairo_rectangle(cr, hole->x / s - 0.5, hole->y / s - 0.5, hole->width / s + 1, hole->height / s + 1);
    cairo_stroke(cr);
  }
  if (self->mode_ == SelectionMode::region) {
    self->paint_crosshair(cr);
    if (hole) self->paint_size(cr, *hole);
  }
  return TRUE;
}

gboolean SelectionOverlay::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  // Root coordinates come in GTK units; times the scale they are screen pixels, like the window
  // frames and the result.
  self->pointer_ = {event->x_root * self->scale_, event->y_root * self->scale_};
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean SelectionOverlay::on_button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  if (!self->done_ || event->button != 1) return TRUE;
  self->pointer_ = {event->x_root * self->scale_, event->y_root * self->scale_};
  if (event->type == GDK_BUTTON_PRESS) {
    if (self->mode_ == SelectionMode::region) self->press_ = self->pointer_;
    gtk_widget_queue_draw(widget);
    return TRUE;
  }
  // Double and triple clicks also arrive at this handler as press events of their own types; they
  // change nothing.
  if (event->type != GDK_BUTTON_RELEASE) return TRUE;
  if (self->mode_ == SelectionMode::region) {
    // A release with no press of ours, such as a button already held when the overlay appeared,
    // selects nothing.
    if (!self->press_) return TRUE;
    auto area = normalised(*self->press_, self->pointer_);
    self->press_.reset();
    // A click without a drag selects nothing; the picker stays.
    if (area.width == 0 || area.height == 0) {
      gtk_widget_queue_draw(widget);
      return TRUE;
    }
    self->finish(Selection{area, std::nullopt});
    return TRUE;
  }
  // The window is chosen at the release, by the pointer's place then, in the same front-to-back
  // order that hovered() uses for the highlight.
  for (const auto& w : self->windows_) {
    if (contains(w.frame, self->pointer_.first, self->pointer_.second)) {
      self->finish(Selection{w.frame, w.client});
      return TRUE;
    }
  }
  // Unlike a click in a region pick, a click on no window ends the pick, with an error.
  self->finish(std::unexpected(platform::PlatformError::capture(platform::x11::no_window_sentence)));
  return TRUE;
}

gboolean SelectionOverlay::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  if (event->keyval == GDK_KEY_Escape) self->cancel();
  return TRUE;
}

}  // namespace quorbit::desktop::capture::x11
