// The area-selection input of a voice take on X11. See input.h.
#include "desktop/voice_capture/x11/input.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorbit::desktop::voice_capture::x11::voice_input {

using platform::PlatformError;
using platform::Result;

namespace {

// Milliseconds between checks for released buttons while a finish waits, so a release that never
// reaches the pool is noticed about 100 ms late at most, if the main loop is free.
constexpr guint release_poll_ms = 100;
constexpr unsigned int any_button = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// One monitor's window, with the monitor's frame in root pixels and the points scale.
struct Panel {
  // Zero until prepare() creates the window.
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int scale = 1;
  // The window id is left out on purpose: freshly read frames carry 0, and must still equal the
  // pool when no monitor changed.
  friend bool operator==(const Panel& a, const Panel& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.scale == b.scale;
  }
};

struct Session {
  std::string take_id;
  Report report;
  // Bit n stands for button n, so buttons 1 and 3 held together give 2 + 8 = 10.
  std::uint64_t buttons = 0;  // mouse buttons down now, by number (64 and above untracked)
  bool finishing = false;     // finish() was called: nothing more is reported
  std::vector<std::promise<bool>> waiters;
  guint poll = 0;  // while finishing: the check for buttons released elsewhere
};

// Main thread only.
std::vector<Panel> pool;
// Holds a value exactly while a take owns the input: begin() fills it and close() empties it.
std::optional<Session> session;
bool filter_installed = false;

// Null without a display and also when GDK runs on a backend other than X11, so callers must check
// it.
Display* xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

std::vector<Panel> monitor_frames() {
  std::vector<Panel> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // GDK reports points and X wants pixels: a 1920 × 1080 monitor at x = 1920 with scale 2
    // becomes 3840 × 2160 at x = 3840.
    out.push_back({0, r.x * s, r.y * s, r.width * s, r.height * s, s});
  }
  return out;
}

bool any_button_down(Display* d) {
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  // The mask also carries modifier keys such as Shift, hence the cut to button bits. A failed
  // query counts as no button down.
  return XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask) && (mask & any_button);
}

void unmap_pool() {
  Display* d = xdisplay();
  if (!d) return;
  for (const Panel& p : pool) XUnmapWindow(d, p.window);
  XFlush(d);
}

// Callers may pass session->take_id itself, so the parameter must not be read once the session has
// been moved out. The session is emptied before the waiters are answered, and the windows are
// unmapped by then.
void close(const std::string& take_id) {
  if (!session || session->take_id != take_id) return;
  Session ended = std::move(*session);
  session.reset();
  if (ended.poll) g_source_remove(ended.poll);
  unmap_pool();
  for (auto& waiter : ended.waiters) waiter.set_value(true);
}

gboolean poll_release(gpointer) {
  if (!session || !session->finishing) return G_SOURCE_REMOVE;
  Display* d = xdisplay();
  if (d && any_button_down(d)) return G_SOURCE_CONTINUE;
  // Cleared first so that close() does not remove the source that is running now; the return value
  // removes it.
  session->poll = 0;
  close(session->take_id);
  return G_SOURCE_REMOVE;
}

const Panel* panel_of(Window window) {
  auto it = std::find_if(pool.begin(), pool.end(), [window](const Panel& p) { return p.window == window; });
  return it == pool.end() ? nullptr : &*it;
}

// Button state is tracked even while finishing, when nothing is reported any more, because the end
// of the input depends on it.
void pointer_event(const XEvent& event, const Panel& panel) {
  if (!session) {  // a stray event after the take: the windows go
    unmap_pool();
    return;
  }
  bool down = event.type == ButtonPress, up = event.type == ButtonRelease;
  int x = 0, y = 0;
  unsigned int button = 0;
  if (down || up) {
    button = event.xbutton.button;
    x = event.xbutton.x_root, y = event.xbutton.y_root;
    // Shifting a 64-bit value by 64 or more is undefined, hence the bound.
    if (down && button < 64) session->buttons |= std::uint64_t{1} << button;
    if (up) session->buttons = button < 64 ? session->buttons & ~(std::uint64_t{1} << button) : 0;
  } else {
    if (!(event.xmotion.state & Button1Mask)) return;  // only drags of the left button count
    x = event.xmotion.x_root, y = event.xmotion.y_root;
  }
  bool left = (down || up) ? button == Button1 : true;
  if (!session->finishing && left) {
    // Copies: the handler may end the session.
    std::string take_id = session->take_id;
    Report report = session->report;
    // Root pixels back to points: x = 3840 on a panel of scale 2 is reported as 1920.
    report(take_id, down, up, x / double(panel.scale), y / double(panel.scale));
  }
  // The session is tested again because the report may have ended it. Asking the server as well
  // covers a button whose release went elsewhere and left its bit set.
  if (up && session && session->finishing) {
    Display* d = xdisplay();
    if (session->buttons == 0 || (d && !any_button_down(d))) close(session->take_id);
  }
}

// Takes only button and motion events on the pool's windows out of GDK's stream; all others
// continue to GDK unchanged.
GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto& event = *static_cast<XEvent*>(native);
  if (event.type != ButtonPress && event.type != ButtonRelease && event.type != MotionNotify)
    return GDK_FILTER_CONTINUE;
  const Panel* panel = panel_of(event.xany.window);
  if (!panel) return GDK_FILTER_CONTINUE;
  pointer_event(event, *panel);
  return GDK_FILTER_REMOVE;
}

void destroy_pool(Display* d) {
  for (const Panel& p : pool) XDestroyWindow(d, p.window);
  pool.clear();
}

}  // namespace

Result<> prepare() {
  Display* d = xdisplay();
  if (!d) return std::unexpected(PlatformError::native(no_display_sentence));
  if (!filter_installed) {
    // A null window makes the filter see events for windows GDK did not create, which the pool's
    // are. It stays installed for good.
    gdk_window_add_filter(nullptr, filter, nullptr);
    filter_installed = true;
  }
  std::vector<Panel> frames = monitor_frames();
  if (frames == pool) return {};
  destroy_pool(d);
  for (Panel& p : frames) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // X rejects a zero width or height, hence the minimum of 1. An InputOnly window must have
    // border width 0 and draws nothing.
    p.window = XCreateWindow(d, DefaultRootWindow(d), p.x, p.y, unsigned(std::max(1, p.width)),
                             unsigned(std::max(1, p.height)), 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(d, p.window, "Quorbit selection input");
  }
  pool = std::move(frames);
  XFlush(d);
  return {};
}

Result<> begin(const std::string& take_id, bool button_held, Report report) {
  // The earlier take ends even when this one is then refused.
  if (session) close(session->take_id);
  if (button_held) return std::unexpected(PlatformError::native(button_held_sentence));
  if (auto prepared = prepare(); !prepared) return prepared;
  if (pool.empty()) return std::unexpected(PlatformError::native(no_display_sentence));
  Display* d = xdisplay();
  // Events are dispatched only when the main loop runs again, so none is handled before the
  // session below is set.
  for (const Panel& p : pool) XMapRaised(d, p.window);
  XFlush(d);
  session = Session{take_id, std::move(report), 0, false, {}, 0};
  return {};
}

void finish(const std::string& take_id, std::promise<bool> done) {
  if (!session || session->take_id != take_id) {
    done.set_value(true);
    return;
  }
  // Repeated calls for one take add up here, and a single close() answers them all.
  session->waiters.push_back(std::move(done));
  session->finishing = true;
  Display* d = xdisplay();
  if (session->buttons == 0 || !d || !any_button_down(d)) {
    close(take_id);
  } else if (!session->poll) {
    // The release normally comes to our window; should it not (a grab elsewhere), the
    // input still ends once no button is down.
    session->poll = g_timeout_add(release_poll_ms, poll_release, nullptr);
  }
}

void close_all() {
  if (session) close(session->take_id);
  // close() does nothing without a session, so the pool is unmapped here regardless.
  unmap_pool();
}

std::vector<unsigned long> mapped_window_ids() {
  std::vector<unsigned long> out;
  Display* d = xdisplay();
  if (!d) return out;
  for (const Panel& p : pool) {
    XWindowAttributes attributes;
    // A window that is mapped but not viewable counts as mapped too.
    if (XGetWindowAttributes(d, p.window, &attributes) && attributes.map_state != IsUnmapped) out.push_back(p.window);
  }
  return out;
}

}  // namespace quorbit::desktop::voice_capture::x11::voice_input
