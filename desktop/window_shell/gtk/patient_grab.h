// A seat grab for one of our windows that waits out another client's: when the keyboard
// or pointer is held elsewhere for a moment (a shortcut's keys still down on another
// connection, a menu closing), the grab is tried again every 20 ms until its patience
// runs out. The overlays that must have the keys (the selection overlay, the colour
// picker) take their grab through it.
//
// Threading: main (GTK) thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <utility>

namespace quorbit::desktop::window_shell {

class PatientGrab {
 public:
  using Ended = std::function<void(bool grabbed)>;

  PatientGrab() = default;
  PatientGrab(const PatientGrab&) = delete;
  PatientGrab& operator=(const PatientGrab&) = delete;
  ~PatientGrab() { cancel(); }

  // Grabs `capabilities` for `window` now if it can (calling `ended(true)` before it
  // returns), else keeps trying: `ended(true)` once grabbed, `ended(false)` once
  // `patience` passed without it. A start replaces the one still trying.
  void start(GdkWindow* window, GdkSeatCapabilities capabilities, std::chrono::milliseconds patience, Ended ended) {
    cancel();
    window_ = window;
    capabilities_ = capabilities;
    ended_ = std::move(ended);
    deadline_ = g_get_monotonic_time() + std::chrono::microseconds(patience).count();
    if (grab()) return end(true);
    source_ = g_timeout_add(retry_ms, retry, this);
  }

  // Stops trying, without calling `ended`; a grab already made stays.
  void cancel() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    ended_ = nullptr;
  }

 private:
  static constexpr guint retry_ms = 20;

  bool grab() const {
    GdkSeat* seat = window_ ? gdk_display_get_default_seat(gdk_window_get_display(window_)) : nullptr;
    return seat &&
           gdk_seat_grab(seat, window_, capabilities_, FALSE, nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS;
  }

  // `ended` may start this grab again: it is taken out first.
  void end(bool grabbed) {
    auto ended = std::exchange(ended_, nullptr);
    if (ended) ended(grabbed);
  }

  static gboolean retry(gpointer data) {
    auto* self = static_cast<PatientGrab*>(data);
    const bool grabbed = self->grab();
    if (!grabbed && g_get_monotonic_time() < self->deadline_) return G_SOURCE_CONTINUE;
    self->source_ = 0;
    self->end(grabbed);
    return G_SOURCE_REMOVE;
  }

  GdkWindow* window_ = nullptr;
  GdkSeatCapabilities capabilities_ = GDK_SEAT_CAPABILITY_NONE;
  gint64 deadline_ = 0;  // monotonic µs
  guint source_ = 0;     // the pending retry, 0: none
  Ended ended_;
};

}  // namespace quorbit::desktop::window_shell
