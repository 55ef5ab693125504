// A bar that moves across the root window of an X display every 16 ms, so that every
// recorded picture differs from the one before.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace quorbit::test_support {

class MovingPattern {
 public:
  MovingPattern(const std::string& display, int width, int height) {
    thread_ = std::jthread([display, width, height](std::stop_token stop) {
      Display* d = XOpenDisplay(display.c_str());
      if (!d) return;
      Window root = DefaultRootWindow(d);
      GC gc = XCreateGC(d, root, 0, nullptr);
      for (unsigned long frame = 0; !stop.stop_requested(); ++frame) {
        XSetForeground(d, gc, 0x203040);
        XFillRectangle(d, root, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSetForeground(d, gc, 0xffcc00 ^ (frame * 0x010203));
        XFillRectangle(d, root, gc, static_cast<int>(frame * 8 % static_cast<unsigned long>(width)), 0, 40,
                       static_cast<unsigned>(height));
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      XFreeGC(d, gc);
      XCloseDisplay(d);
    });
  }

 private:
  std::jthread thread_;
};

}  // namespace quorbit::test_support
