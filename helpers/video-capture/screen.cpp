// The helper's X11 side. See screen.h.
#include "helpers/video-capture/screen.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "helpers/video-capture/common.h"

namespace quorbit::video_capture {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// X errors from windows that close while we look at them are expected: they are
// noted, never fatal (Xlib's default handler would end the helper).
int x_errors = 0;
int note_x_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

std::vector<unsigned long> cardinal_list(Display* d, Window w, const char* name, Atom type) {
  Atom prop = XInternAtom(d, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, prop, 0, 65536, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

std::string text_property(Display* d, Window w, const char* name) {
  Atom prop = XInternAtom(d, name, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, prop, 0, 65536, False, utf8, &actual, &format, &count, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (out.empty()) {
    char* name_text = nullptr;
    if (XFetchName(d, w, &name_text) && name_text) out = name_text;
    if (name_text) XFree(name_text);
  }
  return out;
}

std::uint32_t window_pid(Display* d, Window w) {
  auto pid = cardinal_list(d, w, "_NET_WM_PID", XA_CARDINAL);
  return pid.empty() ? 0 : static_cast<std::uint32_t>(pid.front());
}

// The window and every descendant down to `depth` levels (a frame holds its client).
void collect(Display* d, Window w, int depth, std::vector<Window>& out) {
  out.push_back(w);
  if (depth == 0) return;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, w, &root_return, &parent, &children, &count) && children) {
    for (unsigned i = 0; i < count; ++i) collect(d, children[i], depth - 1, out);
    XFree(children);
  }
}

}  // namespace

// ---- the display --------------------------------------------------------------------------

X11::X11() {
  XInitThreads();
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw Failure("No X display is available for recording.");
  XSetErrorHandler(note_x_error);
}

X11::~X11() { XCloseDisplay(dpy(display_)); }

std::vector<Monitor> X11::monitors() const {
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d);
  std::vector<Monitor> out;
  int count = 0;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(d, list[i].name);
        Monitor m{0, name ? name : "", list[i].x, list[i].y, list[i].width, list[i].height};
        if (name) XFree(name);
        m.id = display_id(m.name);
        out.push_back(std::move(m));
      }
      XRRFreeMonitors(list);
    }
  }
  if (out.empty()) {
    Monitor whole{0, "screen", 0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    whole.id = display_id(whole.name);
    out.push_back(whole);
  }
  return out;
}

std::vector<TopWindow> X11::windows() const {
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d);
  auto stacking = cardinal_list(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  std::vector<TopWindow> out;
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    Window w = *it;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state != IsViewable) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    TopWindow top{static_cast<std::uint32_t>(w),
                  text_property(d, w, "_NET_WM_NAME"),
                  "",
                  x,
                  y,
                  attributes.width,
                  attributes.height,
                  window_pid(d, w)};
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
      if (hint.res_class) top.app = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    out.push_back(std::move(top));
  }
  return out;
}

// ---- the grabber -----------------------------------------------------------------------------

struct Grabber::State {
  Display* d = nullptr;
  Window root = 0;
  Target target;
  Exclusions exclusions;
  bool cursor = false;
  bool compose = false;  // from the windows' pixmaps, leaving some out
  int width = 0, height = 0;
  std::vector<std::uint8_t> frame;
  XShmSegmentInfo shm{};
  bool shm_ready = false;
  std::optional<std::string> note;
  // Which top-level windows are left out, looked at again every second.
  std::map<Window, bool> excluded;
  std::chrono::steady_clock::time_point excluded_at{};

  ~State() {
    if (shm_ready) {
      XShmDetach(d, &shm);
      shmdt(shm.shmaddr);
    }
  }

  void attach_shm(std::size_t bytes) {
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) return;
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    shm_ready = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }

  bool is_excluded(Window top) {
    auto now = std::chrono::steady_clock::now();
    if (now - excluded_at > std::chrono::seconds(1)) {
      excluded.clear();
      excluded_at = now;
    }
    auto found = excluded.find(top);
    if (found != excluded.end()) return found->second;
    std::vector<Window> family;
    collect(d, top, 2, family);
    bool out = false;
    for (Window w : family) {
      if (std::find(exclusions.windows.begin(), exclusions.windows.end(), static_cast<std::uint32_t>(w)) !=
          exclusions.windows.end())
        out = true;
      if (exclusions.pid && window_pid(d, w) == *exclusions.pid) out = true;
    }
    excluded[top] = out;
    return out;
  }

  // Copies a part of a drawable (x, y in the drawable; w × h) to the frame at (fx, fy).
  void copy_part(Drawable source, int depth, Visual* visual, int x, int y, int w, int h, int fx, int fy) {
    XImage* image = nullptr;
    bool from_shm = false;
    if (shm_ready && depth == DefaultDepth(d, DefaultScreen(d))) {
      image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, shm.shmaddr, &shm,
                              static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (image && XShmGetImage(d, source, image, x, y, AllPlanes)) {
        from_shm = true;
      } else if (image) {
        XDestroyImage(image);
        image = nullptr;
      }
    }
    if (!image)
      image = XGetImage(d, source, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return;
    if (image->bits_per_pixel == 32) {
      for (int row = 0; row < h; ++row) {
        auto* src = reinterpret_cast<const std::uint8_t*>(image->data + row * image->bytes_per_line);
        auto* dst = frame.data() + (static_cast<std::size_t>(fy + row) * width + fx) * 4;
        if (depth == 32) {
          for (int col = 0; col < w; ++col) {  // premultiplied ARGB over what is below
            const std::uint8_t* s = src + col * 4;
            std::uint8_t* t = dst + col * 4;
            const unsigned keep = 255 - s[3];
            for (int c = 0; c < 3; ++c) t[c] = static_cast<std::uint8_t>(s[c] + t[c] * keep / 255);
            t[3] = 255;
          }
        } else {
          std::memcpy(dst, src, static_cast<std::size_t>(w) * 4);
          for (int col = 0; col < w; ++col) dst[col * 4 + 3] = 255;
        }
      }
    }
    if (from_shm) image->data = nullptr;  // the segment is ours, not the image's
    XDestroyImage(image);
  }

  void grab_root() {
    copy_part(root, DefaultDepth(d, DefaultScreen(d)), DefaultVisual(d, DefaultScreen(d)), target.x, target.y, width,
              height, 0, 0);
  }

  void grab_composed() {
    std::fill(frame.begin(), frame.end(), 0);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root_return, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {  // bottom to top
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
      int left = std::max(a.x + a.border_width, target.x), top = std::max(a.y + a.border_width, target.y);
      int right = std::min(a.x + a.border_width + a.width, target.x + width);
      int bottom = std::min(a.y + a.border_width + a.height, target.y + height);
      if (right <= left || bottom <= top || is_excluded(children[i])) continue;
      copy_part(children[i], a.depth, a.visual, left - a.x - a.border_width, top - a.y - a.border_width, right - left,
                bottom - top, left - target.x, top - target.y);
    }
    if (children) XFree(children);
  }

  void grab_window() {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, target.window, &a) || a.map_state == IsUnmapped)
      throw Failure("The recorded window closed.");
    std::fill(frame.begin(), frame.end(), 0);
    copy_part(target.window, a.depth, a.visual, 0, 0, std::min(a.width, width), std::min(a.height, height), 0, 0);
    // Where the window is now, for the pointer.
    Window child = 0;
    XTranslateCoordinates(d, target.window, root, 0, 0, &target.x, &target.y, &child);
  }

  void draw_cursor() {
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image) return;
    const int left = image->x - image->xhot - target.x, top = image->y - image->yhot - target.y;
    for (int row = 0; row < image->height; ++row) {
      int fy = top + row;
      if (fy < 0 || fy >= height) continue;
      for (int col = 0; col < image->width; ++col) {
        int fx = left + col;
        if (fx < 0 || fx >= width) continue;
        auto argb = static_cast<std::uint32_t>(image->pixels[row * image->width + col]);
        const unsigned alpha = argb >> 24;
        if (alpha == 0) continue;
        std::uint8_t* t = frame.data() + (static_cast<std::size_t>(fy) * width + fx) * 4;
        const unsigned keep = 255 - alpha;  // the pixels are premultiplied
        t[0] = static_cast<std::uint8_t>((argb & 0xff) + t[0] * keep / 255);
        t[1] = static_cast<std::uint8_t>(((argb >> 8) & 0xff) + t[1] * keep / 255);
        t[2] = static_cast<std::uint8_t>(((argb >> 16) & 0xff) + t[2] * keep / 255);
      }
    }
    XFree(image);
  }
};

Grabber::Grabber(X11& x11, const Target& target, const Exclusions& exclusions, bool cursor)
    : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.d = dpy(x11.display());
  s.root = DefaultRootWindow(s.d);
  s.target = target;
  s.exclusions = exclusions;
  s.cursor = cursor;
  int event_base = 0, error_base = 0;
  const bool composite = XCompositeQueryExtension(s.d, &event_base, &error_base);
  if (target.kind == Kind::window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(s.d, target.window, &a)) throw Failure("The recording window is no longer available.");
    if (!composite) throw Failure("Window recording needs the X server's Composite extension.");
    XCompositeRedirectWindow(s.d, target.window, CompositeRedirectAutomatic);
    s.width = a.width;
    s.height = a.height;
  } else {
    const int screen_w = DisplayWidth(s.d, DefaultScreen(s.d)), screen_h = DisplayHeight(s.d, DefaultScreen(s.d));
    s.target.x = std::clamp(target.x, 0, screen_w - 1);
    s.target.y = std::clamp(target.y, 0, screen_h - 1);
    s.width = std::min(target.width, screen_w - s.target.x);
    s.height = std::min(target.height, screen_h - s.target.y);
    const bool leave_out = !exclusions.windows.empty() || exclusions.pid.has_value();
    if (leave_out && composite) {
      XCompositeRedirectSubwindows(s.d, s.root, CompositeRedirectAutomatic);
      s.compose = true;
    } else if (leave_out) {
      s.note = "This X server has no Composite extension: window exclusions are off for this recording.";
    }
  }
  if (s.width < 2 || s.height < 2) throw Failure("The recording area is outside the selected display.");
  s.frame.assign(static_cast<std::size_t>(s.width) * s.height * 4, 0);
  if (XShmQueryExtension(s.d)) s.attach_shm(s.frame.size());
  if (cursor) {
    int fixes_event = 0, fixes_error = 0;
    s.cursor = XFixesQueryExtension(s.d, &fixes_event, &fixes_error);
  }
}

Grabber::~Grabber() = default;

void Grabber::grab() {
  auto& s = *state_;
  if (s.target.kind == Kind::window)
    s.grab_window();
  else if (s.compose)
    s.grab_composed();
  else
    s.grab_root();
  if (s.cursor) s.draw_cursor();
}

const std::uint8_t* Grabber::pixels() const { return state_->frame.data(); }
int Grabber::width() const { return state_->width; }
int Grabber::height() const { return state_->height; }

std::optional<std::string> Grabber::take_note() { return std::exchange(state_->note, std::nullopt); }

}  // namespace quorbit::video_capture
