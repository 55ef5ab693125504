// The selection overlay. See selection_overlay.h.
#include "desktop/platform/linux/selection_overlay.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace quorbit::platform::x11 {

namespace {

constexpr gint64 grab_patience_us = 200'000;
constexpr guint grab_retry_ms = 20;
constexpr double dim_alpha = 0.4;

PixelRect normalised(std::pair<double, double> a, std::pair<double, double> b) {
  const double x0 = std::floor(std::min(a.first, b.first)), y0 = std::floor(std::min(a.second, b.second));
  const double x1 = std::floor(std::max(a.first, b.first)), y1 = std::floor(std::max(a.second, b.second));
  return {int(x0), int(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

bool contains(const PixelRect& r, double x, double y) {
  return x >= r.x && y >= r.y && x < double(r.x) + r.width && y < double(r.y) + r.height;
}

}  // namespace

SelectionOverlay::SelectionOverlay(GdkDisplay* display) {
  window_ = gtk_window_new(GTK_WINDOW_POPUP);  // override-redirect: no window manager decoration or placement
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
  gtk_widget_realize(window_);
}

SelectionOverlay::~SelectionOverlay() {
  cancel();
  if (retry_source_) g_source_remove(retry_source_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void SelectionOverlay::start(SelectionMode mode, std::shared_ptr<const BgrxFrame> frame,
                             std::vector<PickableWindow> windows, double scale,
                             std::function<void(Result<Selection>)> done) {
  if (done_) {
    done(std::unexpected(PlatformError::capture("A screenshot selection is already open.")));
    return;
  }
  mode_ = mode;
  frame_ = std::move(frame);
  windows_ = std::move(windows);
  scale_ = scale > 0 ? scale : 1;
  done_ = std::move(done);
  press_.reset();
  pointer_ = {-1, -1};
  // Cairo's RGB24 is the server's BGRX: the frame is painted from its own bytes.
  surface_ = cairo_image_surface_create_for_data(const_cast<unsigned char*>(frame_->bytes.data()), CAIRO_FORMAT_RGB24,
                                                 int(frame_->width), int(frame_->height), int(frame_->width * 4));
  cairo_surface_set_device_scale(surface_, scale_, scale_);
  gtk_window_move(GTK_WINDOW(window_), 0, 0);
  gtk_window_resize(GTK_WINDOW(window_), int(std::ceil(frame_->width / scale_)),
                    int(std::ceil(frame_->height / scale_)));
  gtk_widget_show(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  gdk_window_raise(gdk_window);
  GdkDisplay* display = gtk_widget_get_display(window_);
  gdk_window_set_cursor(gdk_window, gdk_cursor_new_from_name(display, "crosshair"));
  gdk_display_sync(display);
  grab_deadline_ = g_get_monotonic_time() + grab_patience_us;
  if (!try_grab()) retry_source_ = g_timeout_add(grab_retry_ms, retry_grab, this);
}

bool SelectionOverlay::try_grab() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkGrabStatus status =
      gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr);
  grabbed_ = status == GDK_GRAB_SUCCESS;
  if (grabbed_) gtk_widget_grab_focus(window_);
  return grabbed_;
}

gboolean SelectionOverlay::retry_grab(gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  if (!self->done_) {
    self->retry_source_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (self->try_grab()) {
    self->retry_source_ = 0;
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() < self->grab_deadline_) return G_SOURCE_CONTINUE;
  self->retry_source_ = 0;
  self->finish(std::unexpected(PlatformError::capture(grab_held_sentence)));
  return G_SOURCE_REMOVE;
}

void SelectionOverlay::cancel() {
  if (done_) finish(std::unexpected(PlatformError::cancelled()));
}

void SelectionOverlay::finish(Result<Selection> result) {
  if (retry_source_) {
    g_source_remove(retry_source_);
    retry_source_ = 0;
  }
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (grabbed_) gdk_seat_ungrab(gdk_display_get_default_seat(display));
  grabbed_ = false;
  gtk_widget_hide(window_);
  gdk_display_sync(display);
  if (surface_) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  frame_.reset();
  windows_.clear();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(result));
}

std::optional<PixelRect> SelectionOverlay::highlighted() const {
  if (mode_ == SelectionMode::region) {
    if (!press_) return std::nullopt;
    return normalised(*press_, pointer_);
  }
  for (const auto& w : windows_)
    if (contains(w.frame, pointer_.first, pointer_.second)) return w.frame;
  return std::nullopt;
}

gboolean SelectionOverlay::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  if (!self->surface_) return TRUE;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, self->surface_, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Dim everything but the highlighted area (even-odd: the hole stays clear).
  const double s = self->scale_;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, self->frame_->width / s, self->frame_->height / s);
  auto hole = self->highlighted();
  if (hole) cairo_rectangle(cr, hole->x / s, hole->y / s, hole->width / s, hole->height / s);
  cairo_set_source_rgba(cr, 0, 0, 0, dim_alpha);
  cairo_fill(cr);
  if (hole && hole->width > 0 && hole->height > 0) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, hole->x / s - 0.5, hole->y / s - 0.5, hole->width / s + 1, hole->height / s + 1);
    cairo_stroke(cr);
  }
  return TRUE;
}

gboolean SelectionOverlay::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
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
  if (event->type != GDK_BUTTON_RELEASE) return TRUE;
  if (self->mode_ == SelectionMode::region) {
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
  for (const auto& w : self->windows_) {
    if (contains(w.frame, self->pointer_.first, self->pointer_.second)) {
      self->finish(Selection{w.frame, w.client});
      return TRUE;
    }
  }
  self->finish(std::unexpected(PlatformError::capture(no_window_sentence)));
  return TRUE;
}

gboolean SelectionOverlay::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<SelectionOverlay*>(data);
  if (event->keyval == GDK_KEY_Escape) self->cancel();
  return TRUE;
}

}  // namespace quorbit::platform::x11
