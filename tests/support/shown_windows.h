// What a user sees of the windows on an X display: the top-level windows that are
// viewable, found by title or by the process that owns them (_NET_WM_PID), each with
// the rectangle it covers on the root (its window manager's frame included); the screen
// as ImageMagick's `import -window root` shows it.
//
// Windows may close while they are looked at: X errors on this connection are ignored,
// and a window that went away is simply not reported.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/wait.h"

namespace quorbit::test_support {

struct ShownWindow {
  Window frame = 0;   // the root's child that holds it (the window itself when unmanaged)
  Window client = 0;  // the window that carries the title
  std::string title;
  int x = 0, y = 0;  // the frame's top-left corner on the root
  unsigned width = 0, height = 0;
};

namespace shown_detail {

inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

inline std::optional<unsigned long> pid_of(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<unsigned long> pid;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (count == 1 && format == 32) pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return pid;
}

// WM_NAME in whichever encoding the program gave it: Chromium's is UTF8_STRING, which
// XFetchName does not read.
inline std::string title_of(Display* d, Window w) {
  XTextProperty property{};
  std::string title;
  if (!XGetWMName(d, w, &property) || property.value == nullptr) return title;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &property, &list, &count) >= Success && list != nullptr) {
    if (count > 0 && list[0] != nullptr) title = list[0];
    XFreeStringList(list);
  }
  XFree(property.value);
  return title;
}

inline bool viewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The first viewable window at or below `w` that `wanted` accepts.
inline Window find_client(Display* d, Window w, const std::function<bool(Window)>& wanted) {
  if (!viewable(d, w)) return 0;
  if (wanted(w)) return w;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = find_client(d, children[i], wanted);
  if (children) XFree(children);
  return found;
}

}  // namespace shown_detail

// The viewable top-level windows that `wanted` accepts (it is asked about each window
// inside a frame too), bottom to top.
inline std::vector<ShownWindow> shown_windows(const std::string& display,
                                              const std::function<bool(Display*, Window)>& wanted) {
  std::vector<ShownWindow> out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  auto previous = XSetErrorHandler(shown_detail::ignore_errors);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      Window client = shown_detail::find_client(d, children[i], [&](Window w) { return wanted(d, w); });
      XWindowAttributes a{};
      if (!client || !XGetWindowAttributes(d, children[i], &a)) continue;
      out.push_back({children[i], client, shown_detail::title_of(d, client), a.x, a.y,
                     unsigned(a.width + 2 * a.border_width), unsigned(a.height + 2 * a.border_width)});
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return out;
}

// `window` with the place and size of its client, the part the program draws: inside a
// window manager's frame that is below the title bar and within the borders.
inline ShownWindow client_area(const std::string& display, ShownWindow window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return window;
  auto previous = XSetErrorHandler(shown_detail::ignore_errors);
  XWindowAttributes a{};
  Window child = 0;
  int x = 0, y = 0;
  if (XGetWindowAttributes(d, window.client, &a) &&
      XTranslateCoordinates(d, window.client, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    window.x = x;
    window.y = y;
    window.width = unsigned(a.width);
    window.height = unsigned(a.height);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return window;
}

// Whether the X input focus, where the keys go, is on `window`'s frame or a window inside
// it.
inline bool holds_input_focus(const std::string& display, const ShownWindow& window) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  auto previous = XSetErrorHandler(shown_detail::ignore_errors);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  bool inside = false;
  for (Window w = focus; w != None && w != PointerRoot && w != DefaultRootWindow(d) && !inside;) {
    inside = w == window.frame;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent;
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return inside;
}

// The viewable window titled exactly `title`, if there is one.
inline std::optional<ShownWindow> shown_window(const std::string& display, const std::string& title) {
  auto found = shown_windows(display, [&](Display* d, Window w) { return shown_detail::title_of(d, w) == title; });
  if (found.empty()) return std::nullopt;
  return found.back();
}

// The viewable windows of one process (by _NET_WM_PID).
inline std::vector<ShownWindow> shown_windows_of(const std::string& display, unsigned long pid) {
  return shown_windows(display, [&](Display* d, Window w) { return shown_detail::pid_of(d, w) == pid; });
}

// The colour of one pixel of the root (what the screen shows there) as 0xRRGGBB, or
// nothing when the display cannot be read.
inline std::optional<unsigned long> screen_pixel(const std::string& display, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<unsigned long> out;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap)) {
    out = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

// What the screen shows of a window's frame now, as 0xRRGGBB values row by row; empty
// when the display cannot be read.
inline std::vector<unsigned long> window_picture(const std::string& display, const ShownWindow& w) {
  std::vector<unsigned long> out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
  const int x0 = std::max(w.x, 0), y0 = std::max(w.y, 0);
  const int x1 = std::min(w.x + int(w.width), screen_w), y1 = std::min(w.y + int(w.height), screen_h);
  if (x1 > x0 && y1 > y0) {
    if (XImage* image =
            XGetImage(d, DefaultRootWindow(d), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap)) {
      out.reserve(std::size_t(x1 - x0) * std::size_t(y1 - y0));
      for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return out;
}

// Whether two pictures of one size differ in less than `share` of their pixels (1 %: a
// caret's blink, say).
inline bool nearly_same(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, double share = 0.01) {
  if (a.size() != b.size() || a.empty()) return false;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
  return double(changed) < share * double(a.size());
}

// Whether a window's picture shows something drawn: a window whose page has not painted
// yet is one colour but for a line or a corner, so more than a sliver (0.5 %) of it must
// be unlike its commonest colour. Every eighth pixel is counted, which is plenty for that.
inline bool drawn_picture(const std::vector<unsigned long>& picture) {
  std::unordered_map<unsigned long, std::size_t> counts;
  std::size_t sampled = 0, commonest = 0;
  for (std::size_t i = 0; i < picture.size(); i += 8, ++sampled) commonest = std::max(commonest, ++counts[picture[i]]);
  return sampled > 0 && double(sampled - commonest) >= 0.005 * double(sampled);
}

// Waits until the window that `look` finds is shown, placed and drawn, as a user waits
// before clicking into it: its frame where it was and its picture nearly as it was a
// moment before (but for `moving`, the share of it that may change meanwhile: a caret,
// or a window's own animation), and more than a sliver of it unlike its background
// (drawn_picture). With `unlike` (the window's picture before a click, say), a picture
// nearly like that one does not count: the window must show what the click brought about. The window as it then is;
// nothing when it never settles within `limit`.
inline std::optional<ShownWindow> settled(const std::string& display,
                                          const std::function<std::optional<ShownWindow>()>& look,
                                          std::chrono::milliseconds limit, const std::vector<unsigned long>& unlike,
                                          double moving = 0.01) {
  std::optional<ShownWindow> last;
  std::vector<unsigned long> last_picture;
  std::optional<ShownWindow> found;
  (void)wait_until(
      [&] {
        auto now = look();
        if (!now) return false;
        auto picture = window_picture(display, *now);
        const bool same_place =
            last && last->x == now->x && last->y == now->y && last->width == now->width && last->height == now->height;
        const bool steady = same_place && (moving >= 1 || nearly_same(picture, last_picture, moving));
        const bool drawn = drawn_picture(picture);
        const bool new_picture = unlike.empty() || !nearly_same(picture, unlike);
        last = now;
        last_picture = std::move(picture);
        if (steady && drawn && new_picture) found = now;
        return found.has_value();
      },
      limit, std::chrono::milliseconds(150));
  return found;
}

// The window titled `title`, settled (see settled).
inline std::optional<ShownWindow> settled_window(const std::string& display, const std::string& title,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(30),
                                                 const std::vector<unsigned long>& unlike = {}, double moving = 0.01) {
  return settled(
      display, [&] { return shown_window(display, title); }, limit, unlike, moving);
}

// The same window as `window` (its client), settled (see settled).
inline std::optional<ShownWindow> settled_window(const std::string& display, const ShownWindow& window,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return settled(display,
                 [&]() -> std::optional<ShownWindow> {
                   auto found = shown_windows(display, [&](Display*, Window w) { return w == window.client; });
                   if (found.empty()) return std::nullopt;
                   return found.back();
                 },
                 limit, {});
}

// What the window titled `title` shows now; empty when it is not shown.
inline std::vector<unsigned long> window_picture(const std::string& display, const std::string& title) {
  auto shown = shown_window(display, title);
  return shown ? window_picture(display, *shown) : std::vector<unsigned long>{};
}

// Asks the window manager to close a window, as its title bar's close button does.
inline void close_window(const std::string& display, Window client) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = client;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager or a taskbar: the user
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
}

// What the window manager says of its stack and its focus: the client windows of
// _NET_CLIENT_LIST_STACKING, bottom to top, and the one _NET_ACTIVE_WINDOW names (0 for
// none).
struct WindowManagerOrder {
  std::vector<Window> stacking;
  Window active = 0;
};

inline WindowManagerOrder window_manager_order(const std::string& display) {
  WindowManagerOrder out;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return out;
  auto windows = [&](const char* name) {
    std::vector<Window> list;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      if (format == 32) {
        auto* ids = reinterpret_cast<unsigned long*>(data);
        list.assign(ids, ids + count);
      }
      XFree(data);
    }
    return list;
  };
  out.stacking = windows("_NET_CLIENT_LIST_STACKING");
  if (auto active = windows("_NET_ACTIVE_WINDOW"); !active.empty()) out.active = active.front();
  XCloseDisplay(d);
  return out;
}

// Whether `client` is the window the person works in: on top of the window manager's
// stack and named active by it.
inline bool in_front(const std::string& display, Window client) {
  auto order = window_manager_order(display);
  return !order.stacking.empty() && order.stacking.back() == client && order.active == client;
}

// The whole screen as `import -window root` reads it, as PNG bytes; empty when import
// fails.
inline std::string root_png(const std::string& display) {
  std::string png;
  FILE* p = ::popen(("import -display " + display + " -window root png:-").c_str(), "r");
  if (p == nullptr) return png;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) png.append(buffer, n);
  ::pclose(p);
  return png;
}

}  // namespace quorbit::test_support
