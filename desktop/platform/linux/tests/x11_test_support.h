// Helpers shared by the X11 back end's tests: the expected pattern crop, our own
// "floating window", RandR monitors and the shared-memory check.
#pragma once

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/platform/types.h"
#include "tests/fakes/x11_client/pattern.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::x11::testing {

// The root pattern's pixels of a root-pixel rectangle, as RGBA.
inline std::vector<std::uint8_t> pattern_crop(int x, int y, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t j = 0; j < h; ++j) {
    for (std::uint32_t i = 0; i < w; ++i) {
      auto c = test_fakes::pattern_at(std::uint32_t(x) + i, std::uint32_t(y) + j);
      out.insert(out.end(), {c.r, c.g, c.b, 255});
    }
  }
  return out;
}

// The pixel at (x, y) of an RGBA image.
inline std::vector<std::uint8_t> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  auto at = image.pixels.begin() + std::ptrdiff_t((std::size_t{y} * image.width + x) * 4);
  return {at, at + 4};
}

// The PNG decoded to RGBA (opaque PNGs get alpha 255).
inline RgbaImage decode_png(const std::string& png) {
  auto image = vips::VImage::new_from_buffer(png.data(), png.size(), "");
  if (!image.has_alpha()) image = image.bandjoin(255);
  image = image.cast(VIPS_FORMAT_UCHAR);
  size_t size = 0;
  auto* bytes = static_cast<std::uint8_t*>(image.write_to_memory(&size));
  RgbaImage out{std::uint32_t(image.width()), std::uint32_t(image.height()), {bytes, bytes + size}};
  g_free(bytes);
  return out;
}

// A window of "our own" (the test stands in for the window shell): a solid magenta
// window on a connection of the test's, override-redirect unless `managed`.
class OwnWindow {
 public:
  OwnWindow(const std::string& display, int x, int y, unsigned w, unsigned h, bool managed = false) {
    d_ = XOpenDisplay(display.c_str());
    XSetWindowAttributes a{};
    a.background_pixel = 0xFF00FF;
    a.override_redirect = !managed;
    id_ = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWOverrideRedirect, &a);
    XSizeHints hints{};
    hints.flags = USPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d_, id_, &hints);
    XMapRaised(d_, id_);
    XSync(d_, False);
    test_support::wait_until([&] { return viewable(); });
  }
  ~OwnWindow() { XCloseDisplay(d_); }
  Window id() const { return id_; }
  bool viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, id_, &a) && a.map_state == IsViewable;
  }
  // The window's origin in root pixels.
  std::pair<int, int> origin() {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, id_, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y};
  }

 private:
  Display* d_ = nullptr;
  Window id_ = 0;
};

// Two RandR monitors side by side: LEFT takes the screen's output, RIGHT (primary) none.
inline void split_monitors(const std::string& display, int width, int height) {
  Display* d = XOpenDisplay(display.c_str());
  Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResources(d, root);
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 && resources && resources->noutput ? 1 : 0);
    m->name = XInternAtom(d, i == 0 ? "LEFT" : "RIGHT", False);
    m->x = i * width / 2;
    m->y = 0;
    m->width = width / 2;
    m->height = height;
    m->mwidth = 100;
    m->mheight = 100;
    m->primary = i == 1;
    if (m->noutput) m->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, root, m);
    XFree(m);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(d, False);
  XCloseDisplay(d);
}

// Shared-memory segments this process made that would outlive it: those not yet marked
// for removal (a segment marked so goes with its last detach; GDK's drawing keeps such a
// pool while its display is open).
inline int our_shm_segments() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, shmid, size, cpid;
    std::string perms;
    constexpr long marked_for_removal = 01000;  // SHM_DEST
    if (fields >> key >> shmid >> perms >> size >> cpid && cpid == getpid() &&
        !(std::stol(perms, nullptr, 8) & marked_for_removal))
      ++count;
  }
  return count;
}

}  // namespace quorbit::platform::x11::testing
