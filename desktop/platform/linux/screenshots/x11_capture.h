// Screen pixels on X11: grabs of the root window (and of a window's composite pixmap)
// as opaque RGBA, the tiling of a capture area over the monitors, and the grabs the
// platform's capture operations are built from.
//
// A grab reads pixels with XShmGetImage into a shared-memory segment (mode 0600, removed
// from the system's table right after the server attached it, so nothing is left behind
// even if we crash); without MIT-SHM it uses XGetImage. A `ScreenCapture` keeps its
// segment from one grab to the next: a fresh 4K segment costs both processes more in
// page faults and clearing than the copy itself. BGRX pixels
// become opaque RGBA. Captures carry these pixels and an empty `png`: encoding is a
// separate step (`encode_capture_png`), so the capture pipeline runs it off the path
// to the preview.
//
// Keeping our own windows out: X11 cannot leave windows out of a root grab, so while
// `exclude` is set a grab unmaps every window of ours that overlaps the area
// (`HiddenWindows`), waits until the screen has been repainted beneath them
// (`RepaintWatch`), grabs, and maps them back. No other program's window is unmapped,
// mapped, moved or restacked on the way.
//
// Threading: a `ScreenCapture` may be called from any thread but never the GTK main
// thread (grabs block); it serialises its own X calls on its connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/linux/x11/x11_display.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

inline constexpr std::uint64_t max_capture_pixels = 160'000'000;

// One piece of a capture area on one display.
struct Tile {
  Rect rect;                   // the piece in the display's own coordinates (points)
  std::size_t display = 0;     // index into the display list given
  std::uint32_t x = 0, y = 0;  // pixel offset in the final image
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Tile&, const Tile&) = default;
};

// Splits `area` (points) over the display frames (points) for an image of the given
// pixel size. "Invalid screenshot bounds." for a bad area or size,
// "The screenshot selection is outside the available displays." when no display holds
// any of it.
Result<std::vector<Tile>> tiles(const Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
                                const std::vector<Rect>& displays);

// A rectangle in root pixels.
struct PixelRect {
  int x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// A shared-memory segment attached to one connection, grown as grabs need, for XShmGetImage.
// Used under the connection's lock only (its pixels are read before the lock is let go);
// it must go before its connection closes.
class ShmBuffer {
 public:
  explicit ShmBuffer(Connection& c);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  using Image = std::unique_ptr<XImage, void (*)(XImage*)>;
  // An image header of the screen's visual over the segment; null without MIT-SHM or when
  // no segment could be made or attached (the caller then uses XGetImage).
  Image image(std::uint32_t width, std::uint32_t height);

 private:
  bool reserve(std::size_t bytes);
  void release();
  static void destroy_header(XImage* image);
  Connection& c_;
  bool available_ = false;  // the server speaks MIT-SHM
  XShmSegmentInfo info_{};
  std::size_t capacity_ = 0;  // bytes of the attached segment
  bool attached_ = false;
};

// Pixels of a drawable (the root window or a pixmap) written into `canvas` at (at_x,
// at_y); parts outside the drawable stay as they are. Errors are capture errors. `reuse`
// is a segment kept between grabs; without it a segment is made for this grab.
Result<> grab_into(Connection& c, Drawable drawable, PixelRect source, RgbaImage& canvas, std::uint32_t at_x,
                   std::uint32_t at_y, ShmBuffer* reuse = nullptr);
// A fresh image of a drawable's rectangle.
Result<RgbaImage> grab(Connection& c, Drawable drawable, PixelRect source, ShmBuffer* reuse = nullptr);

// A grab kept in the server's 32-bit BGRX layout, which is cairo's RGB24: the selection
// overlay paints it without a copy. Rows are width × 4 bytes.
struct BgrxFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};
Result<BgrxFrame> grab_frame(Connection& c, Drawable drawable, PixelRect source, ShmBuffer* reuse = nullptr);
// Pixels of the frame's rectangle as opaque RGBA into `canvas` at (at_x, at_y); parts
// outside the frame stay as they are.
void frame_into(const BgrxFrame& frame, PixelRect source, RgbaImage& canvas, std::uint32_t at_x, std::uint32_t at_y);

// A capture of `rect` (points) that carries its pixels and no PNG yet: the capture
// pipeline encodes it off the path to the preview (`encode_capture_png`).
Capture pixels_capture(const Rect& rect, RgbaImage image);

// Damage of the root window from its creation on; `wait_quiet` returns once no repaint
// came for 20 ms, after 150 ms at most, or after 100 ms without the DAMAGE extension.
class RepaintWatch {
 public:
  explicit RepaintWatch(Connection& c);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;
  std::chrono::milliseconds wait_quiet();  // how long it waited

 private:
  Connection& c_;
  unsigned long damage_ = 0;
  int event_base_ = 0;
};

// Our windows, unmapped for a grab. Made with the X ids of our top-level windows (the
// window shell's); each one's `hiding_window` (the window manager's frame, or itself) is
// unmapped when it is viewable and overlaps `area`. A window of ours that lives inside
// another program's (our tray icon docked in a panel) is left as it is, and with it
// that program's windows: it stays in the picture like the other programs' icons.
// `restore` maps them back (the window manager is not asked: for that moment the frames
// are override-redirect, so they come back where and as they were) and gives the
// keyboard focus back. Dropping it restores; a failure then prints
// "Could not restore windows after capture: {}".
class HiddenWindows {
 public:
  HiddenWindows(Connection& c, const std::vector<Window>& ours, std::optional<PixelRect> area);
  ~HiddenWindows();
  HiddenWindows(const HiddenWindows&) = delete;
  HiddenWindows& operator=(const HiddenWindows&) = delete;
  std::size_t count() const { return hidden_.size(); }
  Result<> restore();

 private:
  Connection& c_;
  std::vector<Window> hidden_;   // outermost windows, front to back
  std::vector<Window> clients_;  // ours that were hidden with them
  Window focus_ = None;
  int revert_to_ = RevertToParent;
  bool restored_ = false;
};

// Where our own windows come from: their X ids, front to back. The platform gives the
// window shell's list; tests give theirs.
using OwnWindows = std::function<std::vector<Window>()>;

class ScreenCapture {
 public:
  // `connection` is this capture's own; `scale` gives the point scale when called.
  ScreenCapture(std::unique_ptr<Connection> connection, OwnWindows own, std::function<double()> scale = window_scale);

  Connection& connection() { return *c_; }
  std::vector<Monitor> monitors() { return x11::monitors(*c_); }
  double scale() const { return scale_(); }

  // The area (points) at the given pixel size, stitched from the monitors' tiles. With
  // `exclude`, our windows over the area are hidden for the grab; `leave_out` windows
  // are hidden whatever `exclude` says.
  Result<RgbaImage> rgba_with_visibility(const Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
                                         bool exclude, const std::vector<Window>& leave_out = {});
  // The main display at its pixel size (pixels, no PNG yet).
  Result<Capture> main_display(bool exclude);
  // A rectangle (points) at the root's pixel size (pixels, no PNG yet).
  Result<Capture> area(const Rect& points, bool exclude);
  // The whole root, for the selection overlay's frozen frame.
  Result<BgrxFrame> whole_root(bool exclude, const std::vector<Window>& leave_out = {});
  // The area (points) cut from a whole-root frame, stitched over the monitors like a
  // live grab, at the root's pixel size.
  Result<Capture> area_of_frame(const BgrxFrame& frame, const Rect& points);

  // A window's frame (client + _NET_FRAME_EXTENTS) from its composite pixmap when a
  // compositing manager redirects it, else from `frozen` (a whole-root image) when
  // given, else from the live root. "The window closed before it could be captured."
  // when it is gone.
  Result<Capture> window(Window client, const BgrxFrame* frozen = nullptr);

  // A rectangle (root pixels) of a client's frame as its composite pixmap holds it,
  // covered parts included; nothing without a compositor, or when the rectangle does
  // not lie wholly inside the frame's pixmap.
  std::optional<RgbaImage> composited(Window client, PixelRect root_pixels);
  // The same in the server's BGRX layout, for the selection overlay to paint.
  std::optional<BgrxFrame> composited_frame(Window client, PixelRect root_pixels);

  // Waits measured by the last grab that hid windows (for benchmarks).
  std::chrono::milliseconds last_hide_wait() const { return last_hide_wait_; }

  OwnWindows own_windows() const { return own_; }

 private:
  // Tiles of the area over the monitors, each filled by `fill(source pixels, x, y)`.
  Result<RgbaImage> tiled(const Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
                          const std::function<Result<>(PixelRect, RgbaImage&, std::uint32_t, std::uint32_t)>& fill);
  Result<RgbaImage> grab_area(const Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height);
  // What `grab_pixmap` reads of the client frame's composite pixmap for the rectangle.
  template <class Image>
  std::optional<Image> from_pixmap(Window client, PixelRect root_pixels,
                                   const std::function<Result<Image>(Pixmap, PixelRect)>& grab_pixmap);
  std::unique_ptr<Connection> c_;
  std::unique_ptr<ShmBuffer> shm_;  // after c_: detached before the connection closes
  OwnWindows own_;
  std::function<double()> scale_;
  std::chrono::milliseconds last_hide_wait_{0};
};

// The frame of a client in root pixels: its geometry plus `_NET_FRAME_EXTENTS`. Nothing
// when the window is gone.
std::optional<PixelRect> window_frame(Connection& c, Window client);
// The outermost window below the root that holds `w` (the frame, or `w` itself).
std::optional<Window> outermost(Connection& c, Window w);
// The window to unmap to hide one of ours: itself when it is a child of the root, the
// window manager's frame when the window manager manages it; nothing when it is
// embedded in another program's window, or gone.
std::optional<Window> hiding_window(Connection& c, Window ours);
// True when a compositing manager holds the screen's _NET_WM_CM_Sn selection.
bool compositor_running(Connection& c);

inline constexpr const char* window_closed_sentence = "The window closed before it could be captured.";

}  // namespace quorbit::platform::x11
