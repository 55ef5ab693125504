// The screen as another program sees it, for tests and benchmarks that check or time
// what the user sees: an X client of its own that reads rectangles of the root back
// whenever the screen is repainted (X Damage on the root, which a compositing manager
// paints too), and presses keys through XTest as a keyboard would.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorbit::test_support {

class ScreenWatch {
 public:
  explicit ScreenWatch(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (d_ == nullptr) throw std::runtime_error("no display " + display);
    int error_base = 0;
    if (!XDamageQueryExtension(d_, &damage_event_, &error_base)) throw std::runtime_error("no DAMAGE extension");
    damage_ = XDamageCreate(d_, DefaultRootWindow(d_), XDamageReportNonEmpty);
    XSync(d_, False);
  }
  ~ScreenWatch() {
    XDamageDestroy(d_, damage_);
    XCloseDisplay(d_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  Display* display() const { return d_; }

  // The pixels of a root rectangle as the screen shows them now, 0xRRGGBB row by row.
  std::vector<unsigned long> read(int x, int y, unsigned width, unsigned height) {
    std::vector<unsigned long> out;
    if (XImage* image = XGetImage(d_, DefaultRootWindow(d_), x, y, width, height, AllPlanes, ZPixmap)) {
      out.reserve(std::size_t{width} * height);
      for (unsigned row = 0; row < height; ++row)
        for (unsigned col = 0; col < width; ++col) out.push_back(XGetPixel(image, int(col), int(row)) & 0xFFFFFF);
      XDestroyImage(image);
    }
    return out;
  }

  // Asks `look` now, after every repaint of the screen and at least every 5 ms (without
  // a compositing manager the root is not told of what its windows draw) until it
  // answers true or `limit` has passed; its last answer.
  bool until(const std::function<bool()>& look, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    XDamageSubtract(d_, damage_, None, None);
    XSync(d_, False);
    if (look()) return true;
    while (true) {
      bool repainted = false;
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        repainted |= e.type == damage_event_ + XDamageNotify;
      }
      if (repainted) XDamageSubtract(d_, damage_, None, None);
      if (look()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      poll(&fd, 1, int(std::min<long>(left.count(), 5)));
    }
  }

  // Presses the keys in order and releases them in the opposite order, as a hand on the
  // keyboard would; the press of the last one has reached the server when this returns.
  void press(const std::vector<KeySym>& keys) {
    std::vector<KeyCode> codes;
    for (KeySym k : keys) codes.push_back(XKeysymToKeycode(d_, k));
    for (KeyCode c : codes) XTestFakeKeyEvent(d_, c, True, CurrentTime);
    XSync(d_, False);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d_, *it, False, CurrentTime);
    XFlush(d_);
  }

  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
  int damage_event_ = 0;
  Damage damage_ = 0;
};

}  // namespace quorbit::test_support
