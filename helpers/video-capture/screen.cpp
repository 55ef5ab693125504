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
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "helpers/video-capture/common.h"
#include "helpers/video-capture/layout.h"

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

namespace {

// The root properties that name the desktop's background pixmap: what wallpaper setters
// publish, and what compositing managers paint the bare desktop from.
constexpr const char* background_properties[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID"};

// The events that change which windows show where: the root's children mapped,
// unmapped, moved, restacked, reparented or gone.
bool changes_stack(int type) {
  switch (type) {
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case DestroyNotify:
    case ReparentNotify:
    case CirculateNotify:
    case GravityNotify:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Grabber::State {
  Display* d = nullptr;
  Window root = 0;
  Target target;
  Exclusions exclusions;
  bool cursor = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> frame;  // BGRA, width × 4 bytes a row
  XShmSegmentInfo shm{};            // one segment of the frame's size, for every read
  bool shm_ready = false;
  std::optional<std::string> note;

  // Leaving windows out (screen and area): the stack is read again only when the root
  // says that its children changed, never on every frame.
  bool leave_out = false;
  bool stack_changed = true;
  struct Top {
    Window id = 0;
    Box frame;  // root coordinates, border included
    int border = 0;
    int depth = 0;
    Visual* visual = nullptr;
    bool left_out = false;
  };
  std::vector<Top> tops;                    // viewable windows that meet the area, bottom to top
  std::vector<Box> holes;                   // where a left-out window shows, root coordinates
  std::map<Window, bool> left_out_windows;  // the verdict per top-level window
  std::set<Window> redirected;              // windows beneath a hole that we keep off-screen copies of
  // The desktop beneath the area (BGRA, the frame's size), read again when the root's
  // background changes; without a background pixmap, the colour of a bare pixel.
  std::vector<std::uint8_t> desktop;
  bool desktop_ready = false;
  std::vector<Atom> background_atoms;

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

  Box area() const { return {target.x, target.y, width, height}; }

  // ---- which windows are left out --------------------------------------------------------

  // The managed client inside a top-level window (the window manager's frame holds it),
  // found by WM_STATE as window managers mark their clients; the window itself when it
  // carries the mark or nothing below does.
  Window client_of(Window top) {
    static const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    std::vector<Window> family;
    collect(d, top, 2, family);
    for (Window w : family) {
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool marked = XGetWindowProperty(d, w, wm_state, 0, 0, False, AnyPropertyType, &actual, &format, &count,
                                             &after, &data) == Success &&
                          actual != None;
      if (data) XFree(data);
      if (marked) return w;
    }
    return top;
  }

  // A top-level window is left out when it, or the client it frames, is one of the
  // windows named in the job or belongs to the application's process. Only the window and
  // its client count: a panel that holds our tray icon stays in the picture.
  bool is_left_out(Window top) {
    auto found = left_out_windows.find(top);
    if (found != left_out_windows.end()) return found->second;
    const Window client = client_of(top);
    bool out = false;
    for (Window w : {top, client}) {
      if (std::find(exclusions.windows.begin(), exclusions.windows.end(), static_cast<std::uint32_t>(w)) !=
          exclusions.windows.end())
        out = true;
      if (exclusions.pid && window_pid(d, w) == *exclusions.pid) out = true;
    }
    left_out_windows[top] = out;
    return out;
  }

  // The rectangles a window shows, in root coordinates: those of its bounding shape, or
  // its frame when it has none. A shape may hold no rectangle at all: a window cut to
  // nothing (the recording guidance once its countdown is over) shows nothing, and
  // neither hides the desktop nor makes a hole to fill.
  std::vector<Box> shown(Window id, const Box& frame) {
    const int errors = x_errors;
    Bool bounding = False, clip = False;
    int bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    if (!XShapeQueryExtents(d, id, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) || x_errors != errors ||
        !bounding)
      return {frame};
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, id, ShapeBounding, &count, &ordering);
    std::vector<Box> out;
    if (x_errors != errors) {
      out = {frame};
    } else {
      for (int i = 0; i < count; ++i)
        if (auto part = intersect({frame.x + rects[i].x, frame.y + rects[i].y, rects[i].width, rects[i].height}, frame);
            !part.empty())
          out.push_back(part);
    }
    if (rects) XFree(rects);
    return out;
  }

  void read_stack() {
    stack_changed = false;
    tops.clear();
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root_return, &parent, &children, &count)) return;
    std::vector<Layer> layers;
    for (unsigned i = 0; i < count; ++i) {  // bottom to top
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
      Top top{children[i],
              {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width},
              a.border_width,
              a.depth,
              a.visual};
      if (intersect(top.frame, area()).empty()) continue;
      top.left_out = is_left_out(top.id);
      layers.push_back({top.left_out ? shown(top.id, top.frame) : std::vector<Box>{top.frame}, top.left_out});
      tops.push_back(top);
    }
    if (children) XFree(children);
    holes = video_capture::holes(area(), layers);
    keep_copies_beneath();
    if (!desktop_ready || background_pixmap() == None) read_desktop();
  }

  // Without a compositor, a window's covered part has no pixels anywhere: the server is
  // asked to keep an off-screen copy of each window that lies beneath a hole (automatic
  // redirection, which still shows it as before), and the covered part is exposed so that
  // its program draws it there. A compositing manager keeps such copies of every window
  // already.
  void keep_copies_beneath() {
    static const Atom compositor = XInternAtom(d, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    const bool composited = XGetSelectionOwner(d, compositor) != None;
    for (const auto& top : tops) {
      if (top.left_out || redirected.contains(top.id)) continue;
      std::vector<Box> beneath;
      for (const auto& hole : holes)
        if (auto part = intersect(hole, top.frame); !part.empty()) beneath.push_back(part);
      if (beneath.empty()) continue;
      XCompositeRedirectWindow(d, top.id, CompositeRedirectAutomatic);
      redirected.insert(top.id);
      if (composited) continue;
      std::vector<Window> family;
      collect(d, top.id, 2, family);
      for (Window w : family) {
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) continue;
        for (const auto& part : beneath)
          XClearArea(d, w, part.x - x, part.y - y, static_cast<unsigned>(part.width),
                     static_cast<unsigned>(part.height), True);
      }
    }
  }

  // ---- the desktop --------------------------------------------------------------------------

  Pixmap background_pixmap() {
    for (Atom atom : background_atoms) {
      Atom actual = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      Pixmap pixmap = None;
      if (XGetWindowProperty(d, root, atom, 0, 1, False, XA_PIXMAP, &actual, &format, &count, &after, &data) ==
              Success &&
          data && format == 32 && count == 1)
        pixmap = static_cast<Pixmap>(*reinterpret_cast<unsigned long*>(data));
      if (data) XFree(data);
      if (pixmap != None) {
        Window r = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        const int errors = x_errors;
        // xsetroot's marker is a 1 × 1 bitmap that only keeps its resources alive.
        if (XGetGeometry(d, pixmap, &r, &x, &y, &w, &h, &border, &depth) && x_errors == errors &&
            depth == static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))) && w * h > 1)
          return pixmap;
      }
    }
    return None;
  }

  // The desktop beneath the area, as a compositing manager paints it and the root shows
  // it: the background pixmap, tiled from the root's corner. Without one the bare
  // desktop is a solid colour (a root painted in one colour, or a compositor's own fill):
  // a pixel of the screen that no window covers gives it.
  void read_desktop() {
    desktop_ready = true;
    if (Pixmap pixmap = background_pixmap(); pixmap != None) {
      Window r = 0;
      int px = 0, py = 0;
      unsigned pw = 0, ph = 0, border = 0, depth = 0;
      XGetGeometry(d, pixmap, &r, &px, &py, &pw, &ph, &border, &depth);
      const int tw = static_cast<int>(pw), th = static_cast<int>(ph);
      for (int y = target.y; y < target.y + height;) {
        const int ty = y % th, rows = std::min(th - ty, target.y + height - y);
        for (int x = target.x; x < target.x + width;) {
          const int tx = x % tw, cols = std::min(tw - tx, target.x + width - x);
          read_into(desktop, pixmap, static_cast<int>(depth), DefaultVisual(d, DefaultScreen(d)), tx, ty, cols, rows,
                    x - target.x, y - target.y, false);
          x += cols;
        }
        y += rows;
      }
      return;
    }
    std::uint32_t colour = 0xff000000;
    if (auto bare = bare_pixel()) {
      if (XImage* image = XGetImage(d, root, bare->x, bare->y, 1, 1, AllPlanes, ZPixmap)) {
        colour = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) | 0xff000000;
        XDestroyImage(image);
      }
    }
    for (std::size_t i = 0; i < desktop.size(); i += 4) std::memcpy(desktop.data() + i, &colour, 4);
  }

  // A point of the screen that no window shows over, if there is one.
  std::optional<Box> bare_pixel() {
    const Box screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    std::vector<Box> bare{screen};
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput)
          continue;
        for (const auto& box :
             shown(children[i], {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width}))
          subtract(bare, box);
      }
      if (children) XFree(children);
    }
    if (bare.empty()) return std::nullopt;
    return Box{bare.front().x, bare.front().y, 1, 1};
  }

  // ---- reading pictures ------------------------------------------------------------------------

  // Reads a part of a drawable (x, y in the drawable; w × h) into `into` (the frame's size)
  // at (fx, fy). A 32-bit drawable's premultiplied pixels are laid over what `into` holds
  // when `blend` is set. Through the shared segment when it can, else over the wire.
  void read_into(std::vector<std::uint8_t>& into, Drawable source, int depth, Visual* visual, int x, int y, int w,
                 int h, int fx, int fy, bool blend) {
    XImage* image = nullptr;
    bool from_shm = false;
    if (shm_ready && (depth == 24 || depth == 32)) {
      image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, shm.shmaddr, &shm,
                              static_cast<unsigned>(w), static_cast<unsigned>(h));
      const int errors = x_errors;
      if (image && XShmGetImage(d, source, image, x, y, AllPlanes) && x_errors == errors) {
        from_shm = true;
      } else if (image) {
        image->data = nullptr;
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
        auto* dst = into.data() + (static_cast<std::size_t>(fy + row) * width + fx) * 4;
        if (depth == 32 && blend) {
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
    read_into(frame, root, DefaultDepth(d, DefaultScreen(d)), DefaultVisual(d, DefaultScreen(d)), target.x, target.y,
              width, height, 0, 0, false);
  }

  // Takes in what the root said since the last frame: a changed stack is read again, a
  // changed background makes the desktop be read again.
  void follow_root() {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (changes_stack(event.type)) stack_changed = true;
      if (event.type == DestroyNotify) left_out_windows.erase(event.xdestroywindow.window);
      if (event.type == ReparentNotify) left_out_windows.erase(event.xreparent.window);
      if (event.type == PropertyNotify &&
          std::find(background_atoms.begin(), background_atoms.end(), event.xproperty.atom) != background_atoms.end())
        desktop_ready = false;
    }
    if (stack_changed) read_stack();
    if (!desktop_ready) read_desktop();
  }

  // The holes painted again from what lies beneath them: the desktop, then every window
  // that is not left out from the bottom of the stack up, each where it meets a hole.
  void fill_holes() {
    for (const auto& hole : holes) {
      for (int row = 0; row < hole.height; ++row) {
        const auto offset = (static_cast<std::size_t>(hole.y - target.y + row) * width + (hole.x - target.x)) * 4;
        std::memcpy(frame.data() + offset, desktop.data() + offset, static_cast<std::size_t>(hole.width) * 4);
      }
    }
    for (const auto& top : tops) {
      if (top.left_out) continue;
      for (const auto& hole : holes) {
        // Inside the window's own area: a border, if it has one, stays the desktop's.
        const Box inside{top.frame.x + top.border, top.frame.y + top.border, top.frame.width - 2 * top.border,
                         top.frame.height - 2 * top.border};
        const Box part = intersect(hole, inside);
        if (part.empty()) continue;
        read_into(frame, top.id, top.depth, top.visual, part.x - inside.x, part.y - inside.y, part.width, part.height,
                  part.x - target.x, part.y - target.y, true);
      }
    }
  }

  void grab_window() {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, target.window, &a) || a.map_state == IsUnmapped)
      throw Failure("The recorded window closed.");
    std::fill(frame.begin(), frame.end(), 0);
    read_into(frame, target.window, a.depth, a.visual, 0, 0, std::min(a.width, width), std::min(a.height, height), 0, 0,
              true);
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
      s.leave_out = true;
      for (const char* name : background_properties) s.background_atoms.push_back(XInternAtom(s.d, name, False));
      // Told of every change to the root's children and to its background, so that the
      // stack is read again only when it changed.
      XSelectInput(s.d, s.root, SubstructureNotifyMask | PropertyChangeMask);
    } else if (leave_out) {
      s.note = "This X server has no Composite extension: window exclusions are off for this recording.";
    }
  }
  if (s.width < 2 || s.height < 2) throw Failure("The recording area is outside the selected display.");
  s.frame.assign(static_cast<std::size_t>(s.width) * s.height * 4, 0);
  if (s.leave_out) s.desktop.assign(s.frame.size(), 0);
  if (XShmQueryExtension(s.d)) s.attach_shm(s.frame.size());
  if (cursor) {
    int fixes_event = 0, fixes_error = 0;
    s.cursor = XFixesQueryExtension(s.d, &fixes_event, &fixes_error);
  }
}

Grabber::~Grabber() = default;

void Grabber::grab() {
  auto& s = *state_;
  if (s.target.kind == Kind::window) {
    s.grab_window();
  } else {
    if (s.leave_out) s.follow_root();
    s.grab_root();
    if (s.leave_out && !s.holes.empty()) s.fill_holes();
  }
  if (s.cursor) s.draw_cursor();
}

const std::uint8_t* Grabber::pixels() const { return state_->frame.data(); }
int Grabber::width() const { return state_->width; }
int Grabber::height() const { return state_->height; }

std::optional<std::string> Grabber::take_note() { return std::exchange(state_->note, std::nullopt); }

}  // namespace quorbit::video_capture
