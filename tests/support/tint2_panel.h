// A real panel with a system tray for desktop tests: tint2 on the test's own X server,
// with a configuration of the test's own (its colour and edge), so that the panel the
// user's machine may have configured never changes a result; and a listener that sees
// the panel's windows unmapped.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/x_session.h"

namespace quorbit::test_support {

namespace tint2_detail {

// Runs a walk of the panel's windows. The tray destroys an icon's holder window when the
// icon goes, which may be while the walk reads it: a window gone meanwhile is skipped,
// where Xlib's own handler would end the test program.
template <class Walk>
void walking(Display* d, Walk walk) {
  XSync(d, False);
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  walk();
  XSync(d, False);
  XSetErrorHandler(previous);
}

}  // namespace tint2_detail

struct Tint2Options {
  std::string background = "#202020";  // the panel's colour, opaque
  unsigned height = 32;                // pixels, along the bottom edge
  bool top = false;                    // at the top edge instead of the bottom
};

class Tint2Panel {
 public:
  Tint2Panel(const XSession& session, Tint2Options options = {}) : display_(session.name()) {
    std::string folder = (std::filesystem::temp_directory_path() / "quorbit-tint2-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    const auto config = folder_ / "tint2rc";
    std::ofstream(config) << config_text(options);
    panel_ = std::make_unique<Child>(std::vector<std::string>{"tint2", "-c", config.string()}, display_);
    Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) throw std::runtime_error("no display " + display_);
    const Atom tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    const bool up = wait_until([&] { return XGetSelectionOwner(d, tray) != None && (window_ = find_dock(d)) != 0; },
                               std::chrono::seconds(20));
    XCloseDisplay(d);
    if (!up) throw std::runtime_error("tint2 did not show its panel and tray");
  }
  ~Tint2Panel() {
    panel_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Tint2Panel(const Tint2Panel&) = delete;
  Tint2Panel& operator=(const Tint2Panel&) = delete;

  // The panel's own top-level window.
  Window window() const { return window_; }
  pid_t pid() const { return panel_->pid(); }

  // The windows docked in the tray (the icons of programs), as the tray holds them.
  std::vector<Window> tray_icons() const {
    std::vector<Window> icons;
    Display* d = XOpenDisplay(display_.c_str());
    if (d == nullptr) return icons;
    tint2_detail::walking(d, [&] { collect_embedded(d, window_, icons); });
    XCloseDisplay(d);
    return icons;
  }

 private:
  static std::string config_text(const Tint2Options& o) {
    // One background (id 1) for the panel; the tray sits in it with nothing else.
    return "rounded = 0\nborder_width = 0\nbackground_color = " + o.background +
           " 100\nborder_color = #000000 0\n"
           "panel_items = S\npanel_size = 100% " +
           std::to_string(o.height) +
           "\npanel_margin = 0 0\npanel_padding = 2 0 2\npanel_position = " + (o.top ? "top" : "bottom") +
           " center horizontal\npanel_layer = top\npanel_background_id = 1\nwm_menu = 0\npanel_dock = 0\n"
           "strut_policy = follow_size\nsystray_padding = 4 2 4\nsystray_background_id = 0\n"
           "systray_sort = ascending\nsystray_icon_size = 24\nsystray_icon_asb = 100 0 0\n";
  }
  // The panel is the window whose type is DOCK (a window manager may have framed it).
  static Window find_dock(Display* d) { return find_dock_under(d, DefaultRootWindow(d), 2); }
  static Window find_dock_under(Display* d, Window under, int depth) {
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      Atom actual = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &n, &after, &data) ==
              Success &&
          data != nullptr) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long k = 0; k < n; ++k)
          if (atoms[k] == dock) found = children[i];
        XFree(data);
      }
      XWindowAttributes attributes;
      if (found != 0 && (!XGetWindowAttributes(d, found, &attributes) || attributes.map_state != IsViewable)) found = 0;
      if (found == 0 && depth > 1) found = find_dock_under(d, children[i], depth - 1);
    }
    if (children) XFree(children);
    return found;
  }
  // Embedded icons carry _XEMBED_INFO; tint2 reparents each into a window of its own.
  static void collect_embedded(Display* d, Window under, std::vector<Window>& icons) {
    const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      Atom actual = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], info, 0, 2, False, AnyPropertyType, &actual, &format, &n, &after, &data) ==
              Success &&
          actual != None)
        icons.push_back(children[i]);
      if (data) XFree(data);
      collect_embedded(d, children[i], icons);
    }
    if (children) XFree(children);
  }

  std::string display_;
  std::filesystem::path folder_;
  std::unique_ptr<Child> panel_;
  Window window_ = 0;
};

// Counts the UnmapNotify events of a window, of the windows that hold it below the root
// (a window manager's frame) and of the windows inside it, on a connection of its own:
// whichever of them another program unmaps is seen.
class UnmapListener {
 public:
  UnmapListener(const std::string& display, Window w) : d_(XOpenDisplay(display.c_str())) {
    if (d_ == nullptr) throw std::runtime_error("no display " + display);
    tint2_detail::walking(d_, [&] {
      watch_inside(w);
      for (Window at = w;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d_, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == None) break;
        XSelectInput(d_, parent, StructureNotifyMask);
        at = parent;
      }
    });
  }
  ~UnmapListener() { XCloseDisplay(d_); }
  UnmapListener(const UnmapListener&) = delete;
  UnmapListener& operator=(const UnmapListener&) = delete;

  int unmaps() {
    XSync(d_, False);
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      unmaps_ += e.type == UnmapNotify;
    }
    return unmaps_;
  }

 private:
  void watch_inside(Window w) {
    XSelectInput(d_, w, StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) watch_inside(children[i]);
    if (children) XFree(children);
  }
  Display* d_;
  int unmaps_ = 0;
};

}  // namespace quorbit::test_support
