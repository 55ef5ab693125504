// A fake X client for the X11 back end's tests. It paints the root window with the
// pattern of pattern.h and maps the windows described on its command line, then prints
// "window NAME 0xID" for each and "ready", and keeps everything up until its standard
// input closes.
//
//   quorbit-fake-x11-client [--root] [--window SPEC]...
//
// SPEC is comma-separated key=value pairs:
//   name      the window's name in the output (required)
//   x,y,w,h   geometry in root pixels (default 100,100,200,150)
//   color     fill as RRGGBB (default 336699)
//   title     _NET_WM_NAME and WM_NAME; leave out for an untitled window
//   class     WM_CLASS class (instance is the class in lower case)
//   gtkid     _GTK_APPLICATION_ID
//   type      _NET_WM_WINDOW_TYPE: normal, dialog, utility, dock, desktop, notification
//   opacity   _NET_WM_WINDOW_OPACITY as a fraction 0..1
//   desktop   _NET_WM_DESKTOP
//   hidden=1  _NET_WM_STATE_HIDDEN; above=1 _NET_WM_STATE_ABOVE
//   pid       _NET_WM_PID (default this process; "none" leaves it out)
//   icon      a square _NET_WM_ICON of this edge, opaque red
//   override=1  an override-redirect window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/x11_client/pattern.h"

namespace {

using Spec = std::map<std::string, std::string>;

Spec parse(const std::string& text) {
  Spec spec;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    auto pair = text.substr(at, end - at);
    auto eq = pair.find('=');
    if (eq != std::string::npos) spec[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = end + 1;
  }
  return spec;
}

std::string get(const Spec& spec, const std::string& key, const std::string& fallback) {
  auto it = spec.find(key);
  return it == spec.end() ? fallback : it->second;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void set_cardinals(Display* d, Window w, const char* property, Atom type, const std::vector<long>& values) {
  XChangeProperty(d, w, atom(d, property), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void set_utf8(Display* d, Window w, const char* property, const std::string& text) {
  XChangeProperty(d, w, atom(d, property), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void paint_root(Display* d) {
  const int screen = DefaultScreen(d);
  const unsigned width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
  Window root = RootWindow(d, screen);
  Pixmap pixmap = XCreatePixmap(d, root, width, height, DefaultDepth(d, screen));
  XImage* image =
      XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0, nullptr, width, height, 32, 0);
  image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * height));
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      auto c = quorbit::test_fakes::pattern_at(x, y);
      XPutPixel(image, int(x), int(y), (unsigned long)(c.r) << 16 | (unsigned long)(c.g) << 8 | c.b);
    }
  }
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XDestroyImage(image);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  XClearWindow(d, root);
  // Compositing managers read the root background from these properties.
  set_cardinals(d, root, "_XROOTPMAP_ID", XA_PIXMAP, {long(pixmap)});
  set_cardinals(d, root, "ESETROOT_PMAP_ID", XA_PIXMAP, {long(pixmap)});
}

Window make_window(Display* d, const Spec& spec) {
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = std::stoul(get(spec, "color", "336699"), nullptr, 16);
  attributes.override_redirect = get(spec, "override", "0") == "1";
  attributes.event_mask = StructureNotifyMask | ExposureMask;
  Window w = XCreateWindow(d, RootWindow(d, screen), std::stoi(get(spec, "x", "100")), std::stoi(get(spec, "y", "100")),
                           std::stoul(get(spec, "w", "200")), std::stoul(get(spec, "h", "150")), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
  // Keep the window where it was asked for under a window manager.
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = std::stoi(get(spec, "x", "100"));
  hints.y = std::stoi(get(spec, "y", "100"));
  XSetWMNormalHints(d, w, &hints);
  if (spec.count("title")) {
    set_utf8(d, w, "_NET_WM_NAME", spec.at("title"));
    XStoreName(d, w, spec.at("title").c_str());
  }
  if (spec.count("class")) {
    std::string cls = spec.at("class"), instance = cls;
    for (auto& ch : instance) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    XClassHint hint{instance.data(), cls.data()};
    XSetClassHint(d, w, &hint);
  }
  if (spec.count("gtkid")) set_utf8(d, w, "_GTK_APPLICATION_ID", spec.at("gtkid"));
  if (get(spec, "pid", "") != "none")
    set_cardinals(d, w, "_NET_WM_PID", XA_CARDINAL, {std::stol(get(spec, "pid", std::to_string(getpid())))});
  if (spec.count("type")) {
    std::string name = "_NET_WM_WINDOW_TYPE_" + spec.at("type");
    for (auto& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    set_cardinals(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, {long(atom(d, name.c_str()))});
  }
  if (spec.count("opacity"))
    set_cardinals(d, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, {long(std::stod(spec.at("opacity")) * 0xFFFFFFFFu)});
  if (spec.count("desktop")) set_cardinals(d, w, "_NET_WM_DESKTOP", XA_CARDINAL, {std::stol(spec.at("desktop"))});
  std::vector<long> states;
  if (get(spec, "hidden", "0") == "1") states.push_back(long(atom(d, "_NET_WM_STATE_HIDDEN")));
  if (get(spec, "above", "0") == "1") states.push_back(long(atom(d, "_NET_WM_STATE_ABOVE")));
  if (!states.empty()) set_cardinals(d, w, "_NET_WM_STATE", XA_ATOM, states);
  if (spec.count("icon")) {
    const long edge = std::stol(spec.at("icon"));
    std::vector<long> icon{edge, edge};
    icon.resize(std::size_t(2 + edge * edge), 0xFFFF0000L);
    set_cardinals(d, w, "_NET_WM_ICON", XA_CARDINAL, icon);
  }
  XMapWindow(d, w);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  std::vector<std::pair<std::string, Window>> windows;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root") {
      paint_root(d);
    } else if (arg == "--window" && i + 1 < argc) {
      Spec spec = parse(argv[++i]);
      windows.emplace_back(get(spec, "name", "w"), make_window(d, spec));
    }
  }
  XSync(d, False);
  // Wait until every window is mapped (a window manager maps it through its frame).
  for (auto& [name, w] : windows) {
    for (int tries = 0; tries < 200; ++tries) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) break;
      usleep(10000);
    }
  }
  for (auto& [name, w] : windows) std::printf("window %s 0x%lx\n", name.c_str(), w);
  std::printf("ready\n");
  std::fflush(stdout);
  // Stay up until the test closes our input; keep handling events meanwhile.
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  XCloseDisplay(d);
  return 0;
}
