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
// Keeping our own windows out: X11 cannot leave windows out of a root grab. Under a
// compositing manager every top-level window's pixels are kept off the screen, covered
// parts included, so the grab paints the screen without ours in the X server
// (`compose_without`): the screen as shown, and where ours are, the root's background
// and every other window, bottom to top, from the pixels the compositor keeps. Nothing
// is unmapped, moved or restacked, and the screen does not change. Without a compositor
// the pixels under a window exist only once it has gone: the grab hides ours that
// overlap the area (`HiddenWindows`), waits until the screen has been repainted beneath
// them (`RepaintWatch`), grabs, and shows them again. No other program's window, the
// window manager's frames included, is unmapped, mapped, moved or restacked on the way.
//
// The selection overlay's frozen screen stays in the X server (`FrozenScreen`): the
// overlay paints it from there, so no 4K picture travels to us and back before the
// user sees it; a pick reads only what it keeps.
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
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/error.h"
#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/platform/linux/x11/x11_display.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

inline constexpr std::uint64_t max_capture_pixels = 160'000'000;

// One piece of a capture area on one display.
struct Tile {
  core::geometry::Rect rect;   // the piece in the display's own coordinates (points)
  std::size_t display = 0;     // index into the display list given
  std::uint32_t x = 0, y = 0;  // pixel offset in the final image
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const Tile&, const Tile&) = default;
};

// Splits `area` (points) over the display frames (points) for an image of the given
// pixel size. "Invalid screenshot bounds." for a bad area or size,
// "The screenshot selection is outside the available displays." when no display holds
// any of it.
Result<std::vector<Tile>> tiles(const core::geometry::Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
                                const std::vector<core::geometry::Rect>& displays);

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

  // Gives the segment back (this process's pages and the server's mapping of them) when
  // no image was made of it for `keep`; the next image makes a new one. When to ask
  // again: `keep` after the last image, or `keep` from `now` without a segment.
  std::chrono::steady_clock::time_point release_if_idle(std::chrono::steady_clock::time_point now,
                                                        std::chrono::steady_clock::duration keep);
  // Bytes of the attached segment; 0 without one.
  std::size_t segment_bytes() const { return attached_ ? capacity_ : 0; }

 private:
  bool reserve(std::size_t bytes);
  void release();
  static void destroy_header(XImage* image);
  Connection& c_;
  bool available_ = false;  // the server speaks MIT-SHM
  XShmSegmentInfo info_{};
  std::size_t capacity_ = 0;  // bytes of the attached segment
  bool attached_ = false;
  std::chrono::steady_clock::time_point last_image_{};
};

// Pixels of a drawable (the root window or a pixmap) written into `canvas` at (at_x,
// at_y); parts outside the drawable stay as they are. Errors are capture errors. `reuse`
// is a segment kept between grabs; without it a segment is made for this grab.
Result<> grab_into(Connection& c, Drawable drawable, PixelRect source, desktop::records::RgbaImage& canvas,
                   std::uint32_t at_x, std::uint32_t at_y, ShmBuffer* reuse = nullptr);
// A fresh image of a drawable's rectangle.
Result<desktop::records::RgbaImage> grab(Connection& c, Drawable drawable, PixelRect source,
                                         ShmBuffer* reuse = nullptr);

// A grab kept in the server's 32-bit BGRX layout, which is cairo's RGB24: the selection
// overlay paints it without a copy. Rows are width × 4 bytes.
struct BgrxFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};
Result<BgrxFrame> grab_frame(Connection& c, Drawable drawable, PixelRect source, ShmBuffer* reuse = nullptr);

// A capture of `rect` (points) that carries its pixels and no PNG yet: the capture
// pipeline encodes it off the path to the preview (`encode_capture_png`).
Capture pixels_capture(const core::geometry::Rect& rect, desktop::records::RgbaImage image);

// Damage of the root window from its creation on; `wait_quiet` returns once no repaint
// came for 20 ms, after 150 ms at most, or after 100 ms on `clock` without the DAMAGE
// extension.
class RepaintWatch {
 public:
  RepaintWatch(Connection& c, core::Clock& clock);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;
  std::chrono::milliseconds wait_quiet();  // how long it waited

 private:
  Connection& c_;
  core::Clock& clock_;
  unsigned long damage_ = 0;
  int event_base_ = 0;
};

// Our windows over an area, hidden for a grab where no compositing manager keeps the
// pixels under them. Made with the X ids of our top-level windows (the window shell's):
// one the window manager does not manage (override-redirect, or no window manager) is
// unmapped; one it manages is withdrawn the way a program hides its own window (the
// window manager then takes its frame away itself; we never touch the frame), with its
// place, `_NET_WM_STATE` and desktop noted to be given back. Only windows that are
// viewable and overlap `area` are hidden. A window of ours that lives inside another
// program's (our tray icon docked in a panel) is left as it is, and with it that
// program's windows: it stays in the picture like the other programs' icons. `restore`
// shows them again back to front (a withdrawn one where it was, in its states) and
// gives the keyboard focus back. Dropping it restores; a failure then prints
// "Could not restore windows after capture: {}". The waits for the window manager
// (250 ms at most each) run on `clock`.
class HiddenWindows {
 public:
  HiddenWindows(Connection& c, const std::vector<Window>& ours, std::optional<PixelRect> area,
                std::shared_ptr<core::Clock> clock);
  ~HiddenWindows();
  HiddenWindows(const HiddenWindows&) = delete;
  HiddenWindows& operator=(const HiddenWindows&) = delete;
  std::size_t count() const { return hidden_.size(); }
  Result<> restore();

 private:
  struct Hidden {
    Window client = None;                  // ours
    bool withdrawn = false;                // framed by the window manager, withdrawn
    PixelRect frame;                       // where its outermost window was, root pixels
    PixelRect inner;                       // where the client itself was, root pixels
    std::vector<std::uint32_t> states;     // its _NET_WM_STATE atoms
    std::optional<std::uint32_t> desktop;  // its _NET_WM_DESKTOP
  };
  Connection& c_;
  const std::shared_ptr<core::Clock> clock_;
  std::vector<Hidden> hidden_;  // front to back
  Window focus_ = None;
  int revert_to_ = RevertToParent;
  bool restored_ = false;
};

class ScreenCapture;

// The screen frozen for a pick, our windows out, kept in the X server: two pixmaps of
// the root's size and depth on the capture's connection, the picture and the same
// dimmed by `frozen_dim`, which the selection overlay paints from. Where no compositor
// keeps the pixels under our windows they were hidden for it and stay hidden until
// `restore_hidden` (called once the overlay covers the screen, so that they come back
// under it); dropping the frozen screen restores them too. Its pixmaps go back to the
// capture for the next freeze: the X server takes a fresh 4K pixmap's memory from the
// system page by page, which costs it some 25 ms each time. Made by
// `ScreenCapture::freeze` (the colour picker's display by `freeze_area`, without the
// dimmed copy), which it must not outlive; used on one thread at a time but for
// `restore_hidden`.
class FrozenScreen {
 public:
  ~FrozenScreen();
  FrozenScreen(const FrozenScreen&) = delete;
  FrozenScreen& operator=(const FrozenScreen&) = delete;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  Pixmap picture() const { return picture_; }
  Pixmap dimmed() const { return dimmed_; }
  // Shows our windows that the freeze hid; nothing when none was hidden. Thread-safe.
  void restore_hidden();
  // A rectangle of the picture (in its own pixels, the root's for a whole screen), as
  // `grab` reads the root.
  Result<desktop::records::RgbaImage> read(PixelRect source);

 private:
  friend class ScreenCapture;
  FrozenScreen(ScreenCapture& capture, std::uint32_t width, std::uint32_t height);
  ScreenCapture& capture_;
  Connection& c_;
  std::uint32_t width_ = 0, height_ = 0;
  Pixmap picture_ = None, dimmed_ = None;
  std::mutex hidden_mutex_;
  std::unique_ptr<HiddenWindows> hidden_;  // under hidden_mutex_
};

// How much the overlay darkens the frozen screen: black at this opacity over it.
inline constexpr double frozen_dim = 0.4;

// Paints into the pixmap `into` (of the root's depth, over root pixels `area`) what the
// screen shows there with the windows `leave_out` (children of the root) taken away:
// the screen as it is, and inside their rectangles the root's background and every
// other viewable window, bottom to top, from the pixels the compositing manager keeps
// of it. Nothing on the screen changes. Call with a compositing manager running.
void compose_without(Connection& c, Pixmap into, PixelRect area, const std::vector<Window>& leave_out);

// Where our own windows come from: their X ids, front to back. The platform gives the
// window shell's list; tests give theirs.
using OwnWindows = std::function<std::vector<Window>()>;

class ScreenCapture {
 public:
  // `connection` is this capture's own; `scale` gives the point scale when called;
  // `clock` is what a grab that hides our windows waits on. The shared-memory segment of
  // the grabs (a screen's worth of pixels, mapped by the X server as well) is kept for
  // the grabs of a burst (a recording's frames, a scrolling capture, the picker's reads)
  // and given back once no grab used it for `keep_segment`.
  ScreenCapture(std::unique_ptr<Connection> connection, OwnWindows own, std::function<double()> scale = window_scale,
                std::shared_ptr<core::Clock> clock = core::shared_system_clock(),
                std::chrono::milliseconds keep_segment = std::chrono::seconds(10));
  ~ScreenCapture();
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  Connection& connection() { return *c_; }
  std::vector<Monitor> monitors() { return x11::monitors(*c_); }
  double scale() const { return scale_(); }

  // The area (points) at the given pixel size, stitched from the monitors' tiles. With
  // `exclude`, our windows over the area are hidden for the grab; `leave_out` windows
  // are hidden whatever `exclude` says.
  Result<desktop::records::RgbaImage> rgba_with_visibility(const core::geometry::Rect& area, std::uint32_t pixel_width,
                                                           std::uint32_t pixel_height, bool exclude,
                                                           const std::vector<Window>& leave_out = {});
  // The main display at its pixel size (pixels, no PNG yet).
  Result<Capture> main_display(bool exclude);
  // A rectangle (points) at the root's pixel size (pixels, no PNG yet).
  Result<Capture> area(const core::geometry::Rect& points, bool exclude);
  // The whole screen frozen for the selection overlay, our windows out with `exclude`
  // (and `leave_out` always): composed in the server under a compositing manager, else
  // read with ours hidden, which then stay hidden until the frozen screen restores them.
  Result<std::unique_ptr<FrozenScreen>> freeze(bool exclude, const std::vector<Window>& leave_out = {});
  // A rectangle of the screen (root pixels) frozen the same way, without the dimmed copy:
  // the colour picker's display, whose picture covers the picker until its page draws.
  Result<std::unique_ptr<FrozenScreen>> freeze_area(PixelRect area, bool exclude);
  // The area (points) cut from a frozen screen, stitched over the monitors like a live
  // grab, at the root's pixel size.
  Result<Capture> area_of(FrozenScreen& frozen, const core::geometry::Rect& points);
  // As `rgba_with_visibility`, but windows hidden for the grab (no compositor) are handed
  // to `still_hidden` instead of being shown again, for a caller that shows them once
  // something of its own covers the screen.
  Result<desktop::records::RgbaImage> rgba_keeping_hidden(const core::geometry::Rect& area, std::uint32_t pixel_width,
                                                          std::uint32_t pixel_height, bool exclude,
                                                          std::unique_ptr<HiddenWindows>& still_hidden);

  // A window's frame (client + _NET_FRAME_EXTENTS) from its composite pixmap when a
  // compositing manager redirects it, else from `frozen` when given, else from the live
  // root. "The window closed before it could be captured." when it is gone.
  Result<Capture> window(Window client, FrozenScreen* frozen = nullptr);

  // A rectangle (root pixels) of a client's frame as its composite pixmap holds it,
  // covered parts included; nothing without a compositor, or when the rectangle does
  // not lie wholly inside the frame's pixmap.
  std::optional<desktop::records::RgbaImage> composited(Window client, PixelRect root_pixels);
  // The same in the server's BGRX layout, for the selection overlay to paint.
  std::optional<BgrxFrame> composited_frame(Window client, PixelRect root_pixels);

  // Waits measured by the last grab that hid windows (for benchmarks).
  std::chrono::milliseconds last_hide_wait() const { return last_hide_wait_; }
  // Whether the last grab that left our windows out painted the screen without them in
  // the server (a compositor ran) instead of hiding them.
  bool last_composed() const { return last_composed_; }

  OwnWindows own_windows() const { return own_; }
  // Bytes of the grabs' shared-memory segment now attached; 0 when none.
  std::size_t segment_bytes();

 private:
  // Tiles of the area over the monitors, each filled by `fill(source pixels, x, y)`.
  Result<desktop::records::RgbaImage> tiled(
      const core::geometry::Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
      const std::function<Result<>(PixelRect, desktop::records::RgbaImage&, std::uint32_t, std::uint32_t)>& fill);
  Result<desktop::records::RgbaImage> grab_area(const core::geometry::Rect& area, std::uint32_t pixel_width,
                                                std::uint32_t pixel_height, Drawable from, PixelRect origin);
  Result<desktop::records::RgbaImage> grab_without(const core::geometry::Rect& area, std::uint32_t pixel_width,
                                                   std::uint32_t pixel_height, const std::vector<Window>& hide,
                                                   std::unique_ptr<HiddenWindows>* still_hidden);
  // The outermost windows to leave out for our windows `ours`: each one's frame or itself,
  // viewable; none for one embedded in another program's window.
  std::vector<Window> outer_windows(const std::vector<Window>& ours);
  std::vector<Window> to_hide(bool exclude, const std::vector<Window>& leave_out);
  // The picture of `area` (root pixels) without the windows `hide` into `frozen`.
  void freeze_into(FrozenScreen& frozen, PixelRect area, const std::vector<Window>& hide);
  // What `grab_pixmap` reads of the client frame's composite pixmap for the rectangle.
  template <class Image>
  std::optional<Image> from_pixmap(Window client, PixelRect root_pixels,
                                   const std::function<Result<Image>(Pixmap, PixelRect)>& grab_pixmap);
  std::unique_ptr<Connection> c_;
  std::unique_ptr<ShmBuffer> shm_;  // after c_: detached before the connection closes
  OwnWindows own_;
  std::function<double()> scale_;
  std::shared_ptr<core::Clock> clock_;
  std::chrono::milliseconds last_hide_wait_{0};
  bool last_composed_ = false;
  friend class FrozenScreen;
  // The pixmaps of the last frozen screen, for the next one; under the connection's lock.
  struct Spare {
    Pixmap picture = None, dimmed = None;
    std::uint32_t width = 0, height = 0;
  };
  Spare spare_;
  // Gives the segment back once idle; last, so that it ends before the segment and the
  // connection go.
  std::jthread segment_release_;
};

// The frame of a client in root pixels: its geometry plus `_NET_FRAME_EXTENTS`. Nothing
// when the window is gone.
std::optional<PixelRect> window_frame(Connection& c, Window client);
// The outermost window below the root that holds `w` (the frame, or `w` itself).
std::optional<Window> outermost(Connection& c, Window w);
// The top-level window that shows one of ours on the screen, the one a grab leaves out
// of its picture: itself when it is a child of the root, the window manager's frame
// when the window manager frames it; nothing when it is embedded in another program's
// window, or gone.
std::optional<Window> hiding_window(Connection& c, Window ours);
// True when a compositing manager holds the screen's _NET_WM_CM_Sn selection.
bool compositor_running(Connection& c);

inline constexpr const char* window_closed_sentence = "The window closed before it could be captured.";

}  // namespace quorbit::platform::x11
