// Root and window grabs on X11. See x11_capture.h.
#include "desktop/platform/linux/screenshots/x11_capture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/time/time.h"

namespace quorbit::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Halves round away from zero, so 2.5 gives 3. NaN, negatives and values such as 0.4 give 0, which
// callers reject as a size. The upper clamp comes before the cast because converting a double
// outside the target's range is undefined.
std::uint32_t round_pixel(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// Guards the divisions and pixel conversions that follow in its callers. NaN and infinity are
// refused in the position as well as in the size.
bool finite_positive(const core::geometry::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

// An image read from a pixmap carries no colour masks (a pixmap has no visual): they
// are the screen's default visual's, whose depth a screen pixmap shares.
void fill_masks(Connection& c, XImage& image) {
  // Masks that came with the image are kept. Without this step a pixmap's masks would all be 0,
  // and copy_pixels would take the slow path and write black.
  if (image.red_mask || image.green_mask || image.blue_mask) return;
  Visual* visual = DefaultVisual(c.display(), c.screen());
  image.red_mask = visual->red_mask;
  image.green_mask = visual->green_mask;
  image.blue_mask = visual->blue_mask;
}

// Copies an XImage's pixels into the canvas as opaque RGBA.
void copy_pixels(const XImage& image, desktop::records::RgbaImage& canvas, std::uint32_t at_x, std::uint32_t at_y) {
  // Requires at_x and at_y to lie within the canvas, or the unsigned subtraction would wrap to a
  // huge width. grab_into checks this before calling.
  const std::uint32_t w = std::min<std::uint32_t>(image.width, canvas.width - at_x);
  const std::uint32_t h = std::min<std::uint32_t>(image.height, canvas.height - at_y);
  // The fast path needs this exact layout, byte order included. Anything else, such as 16-bit
  // pixels, goes through the masks.
  const bool bgrx = image.bits_per_pixel == 32 && image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 &&
                    image.blue_mask == 0xFF && image.byte_order == LSBFirst;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Computed in size_t so large canvases do not overflow 32 bits. For a canvas 100 wide, at_x
    // 10, at_y 2 and y 0, the offset is (200 + 10) * 4 = 840 bytes.
    std::uint8_t* out = canvas.pixels.data() + ((std::size_t{at_y} + y) * canvas.width + at_x) * 4;
    if (bgrx) {
      const char* in = image.data + std::size_t(y) * image.bytes_per_line;
      // Whole pixels at a time (the compiler vectorises this): B,G,R,X bytes become
      // R,G,B,255 by swapping the outer channels of each little-endian word.
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t v;
        // memcpy reads and writes the word without assuming that the buffers are aligned for it.
        std::memcpy(&v, in + std::size_t{x} * 4, 4);
        // Bytes 01 02 03 00 (B, G, R, X) load as 0x00030201 and become 0xFF010203, which is stored
        // as 03 02 01 FF: R, G, B and opaque alpha.
        v = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | 0xFF000000u;
        std::memcpy(out + std::size_t{x} * 4, &v, 4);
      }
    } else {
      // Other visuals: slow but correct, through the masks.
      auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        // An empty mask would make both the bit count undefined and the divisor zero.
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        // Stretches the channel to 0..255. With the red mask 0xF800, shift is 11 and max is 31, so
        // a value of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
      };
      for (std::uint32_t x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(const_cast<XImage*>(&image), int(x), int(y));
        out[x * 4] = channel(p, image.red_mask);
        out[x * 4 + 1] = channel(p, image.green_mask);
        out[x * 4 + 2] = channel(p, image.blue_mask);
        out[x * 4 + 3] = 255;
      }
    }
  }
}

// The drawable's size, for clamping a grab to what exists.
std::optional<std::pair<std::uint32_t, std::uint32_t>> drawable_size(Connection& c, Drawable d) {
  // Works for windows and pixmaps alike. A drawable that is gone raises an X error, which the trap
  // turns into an empty result. A window's size here leaves out its border.
  ErrorTrap trap(c);
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (!XGetGeometry(c.display(), d, &root, &x, &y, &w, &h, &border, &depth) || trap.error()) return std::nullopt;
  return std::pair(w, h);
}

}  // namespace

// ---- shared-memory grabs --------------------------------------------------------------

ShmBuffer::ShmBuffer(Connection& c) : c_(c) {
  // Only asks whether the server knows the extension. No memory is taken until the first image,
  // and an attach that the server refuses is handled in reserve.
  auto guard = c_.lock();
  int major, minor;
  Bool pixmaps;
  available_ = XShmQueryVersion(c_.display(), &major, &minor, &pixmaps);
}

ShmBuffer::~ShmBuffer() { release(); }

// Can be called in any state, including half-built ones from reserve and repeatedly, since it
// resets what it releases. The server is told to detach before the local mapping goes.
void ShmBuffer::release() {
  if (attached_) {
    auto guard = c_.lock();
    ErrorTrap trap(c_);
    XShmDetach(c_.display(), &info_);
  }
  if (info_.shmaddr) shmdt(info_.shmaddr);
  info_ = {};
  capacity_ = 0;
  attached_ = false;
}

// The segment grows but is not shrunk: a request for 2 MB is served by an existing 8 MB segment. A
// larger request replaces it, so images handed out earlier lose their pixels.
bool ShmBuffer::reserve(std::size_t bytes) {
  if (attached_ && capacity_ >= bytes) return true;
  release();
  info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info_.shmid < 0) return false;
  info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
  // shmat reports failure as −1, not null. The address is reset to null so that release does not
  // try to unmap it, and the unused segment is removed at once.
  if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
    info_.shmaddr = nullptr;
    shmctl(info_.shmid, IPC_RMID, nullptr);
    return false;
  }
  info_.readOnly = False;
  {
    ErrorTrap trap(c_);
    // XShmAttach returns before the server has acted, and a refusal arrives later as an X error.
    // The result therefore counts only after the trap has been asked.
    attached_ = XShmAttach(c_.display(), &info_) && !trap.error();
  }
  // Marks the segment for removal once both sides have had their chance to attach. The kernel
  // keeps it until the last detach, so it does not stay behind if the process dies.
  shmctl(info_.shmid, IPC_RMID, nullptr);
  if (!attached_) {
    release();
    return false;
  }
  capacity_ = bytes;
  return true;
}

// The image points into this buffer's segment and is valid until the segment is replaced or
// released. A caller must hold the connection's lock while using it, or release_if_idle could
// unmap the pixels. A null image tells the caller to use XGetImage.
ShmBuffer::Image ShmBuffer::image(std::uint32_t width, std::uint32_t height) {
  if (!available_) return Image(nullptr, destroy_header);
  auto guard = c_.lock();
  // Restarts the idle time that release_if_idle measures.
  last_image_ = std::chrono::steady_clock::now();
  Visual* visual = DefaultVisual(c_.display(), c_.screen());
  // The header is made first with no data, because the segment's size depends on its
  // bytes_per_line, which may include padding after each row.
  Image image(XShmCreateImage(c_.display(), visual, DefaultDepth(c_.display(), c_.screen()), ZPixmap, nullptr, &info_,
                              width, height),
              destroy_header);
  if (!image || !reserve(std::size_t(image->bytes_per_line) * height)) return Image(nullptr, destroy_header);
  // The segment may have been replaced by a larger one: the header takes its address.
  image->data = info_.shmaddr;
  // XShmGetImage finds the segment through obdata. It points at the member info_, so the image
  // must not outlive this buffer.
  image->obdata = reinterpret_cast<char*>(&info_);
  return image;
}

// Returns when to ask again. With keep at 10 s and the last image at second 3, a call at second 8
// returns second 13, and a call at 13 releases the segment.
std::chrono::steady_clock::time_point ShmBuffer::release_if_idle(std::chrono::steady_clock::time_point now,
                                                                 std::chrono::steady_clock::duration keep) {
  auto guard = c_.lock();
  // With nothing attached there is nothing to time, so the caller sleeps a full period.
  if (!attached_) return now + keep;
  if (now - last_image_ < keep) return last_image_ + keep;
  release();
  return now + keep;
}

void ShmBuffer::destroy_header(XImage* image) {
  if (!image) return;
  image->data = nullptr;  // the segment outlives the header
  XDestroyImage(image);
}

// Splits the area into one piece per display that it touches. Parts of the area that no display
// covers produce no tile, and only an area outside all of them is an error.
Result<std::vector<Tile>> tiles(const core::geometry::Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
                                const std::vector<core::geometry::Rect>& displays) {
  // The product is taken in 64 bits, since two 32-bit sizes could wrap and slip under the limit.
  if (!finite_positive(area) || pixel_width == 0 || pixel_height == 0 ||
      std::uint64_t{pixel_width} * pixel_height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  const double sx = pixel_width / area.width, sy = pixel_height / area.height;
  std::vector<Tile> out;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const core::geometry::Rect& d = displays[i];
    const double left = std::max(d.x, area.x), top = std::max(d.y, area.y);
    const double right = std::min(d.x + d.width, area.x + area.width);
    const double bottom = std::min(d.y + d.height, area.y + area.height);
    if (!(left < right) || !(top < bottom)) continue;
    // Edges are rounded, not widths, so neighbouring tiles meet exactly. With 300 points on 450
    // pixels and displays meeting at 101, the edge 151.5 becomes 152 for both: 0..152 and
    // 152..450.
    const std::uint32_t x0 = round_pixel((left - area.x) * sx), y0 = round_pixel((top - area.y) * sy);
    const std::uint32_t x1 = round_pixel((right - area.x) * sx), y1 = round_pixel((bottom - area.y) * sy);
    // A sliver can overlap in points and still round to no pixels; it is dropped.
    if (x1 <= x0 || y1 <= y0) continue;
    // The rectangle is in points from the display's own corner, while the last four numbers are
    // pixels in the canvas. The index i refers to the caller's list, so that list must keep its
    // order.
    out.push_back(Tile{{left - d.x, top - d.y, right - left, bottom - top}, i, x0, y0, x1 - x0, y1 - y0});
  }
  if (out.empty())
    return std::unexpected(PlatformError::capture("The screenshot selection is outside the available displays."));
  return out;
}

Result<> grab_into(Connection& c, Drawable drawable, PixelRect source, desktop::records::RgbaImage& canvas,
                   std::uint32_t at_x, std::uint32_t at_y, ShmBuffer* reuse) {
  auto guard = c.lock();
  // The size is read first because the server refuses a read that reaches outside the drawable.
  auto size = drawable_size(c, drawable);
  if (!size) return std::unexpected(PlatformError::capture(window_closed_sentence));
  // Clamp to the drawable; the canvas keeps zeros where nothing exists.
  int x0 = std::max(source.x, 0), y0 = std::max(source.y, 0);
  // The sum is taken in 64 bits so that a far-off position plus a large width cannot overflow an
  // int.
  int x1 = std::min<long>(std::int64_t{source.x} + source.width, size->first);
  int y1 = std::min<long>(std::int64_t{source.y} + source.height, size->second);
  // A source wholly outside the drawable counts as success and leaves the canvas as it was.
  if (x1 <= x0 || y1 <= y0) return {};
  // What was cut from the left and top moves the target by the same amount: source.x −10 gives x0
  // 0 and moves at_x from 0 to 10.
  at_x += std::uint32_t(x0 - source.x);
  at_y += std::uint32_t(y0 - source.y);
  const auto w = std::uint32_t(x1 - x0), h = std::uint32_t(y1 - y0);
  // Keeps the promise that copy_pixels needs for its unsigned subtractions.
  if (at_x >= canvas.width || at_y >= canvas.height) return {};
  ErrorTrap trap(c);
  std::optional<ShmBuffer> own;
  // Without a buffer to reuse, a temporary one is made and released when this call ends, so
  // repeated grabs are cheaper with `reuse`.
  ShmBuffer& shm = reuse ? *reuse : own.emplace(c);
  if (auto image = shm.image(w, h)) {
    if (XShmGetImage(c.display(), drawable, image.get(), x0, y0, AllPlanes) && !trap.error()) {
      fill_masks(c, *image);
      copy_pixels(*image, canvas, at_x, at_y);
      return {};
    }
  }
  // Sends the pixels over the connection instead of through shared memory. It is slower but works
  // where no segment can be attached.
  XImage* image = XGetImage(c.display(), drawable, x0, y0, w, h, AllPlanes, ZPixmap);
  if (!image || trap.error()) {
    if (image) XDestroyImage(image);
    return std::unexpected(PlatformError::capture("Could not capture the selected screenshot area"));
  }
  fill_masks(c, *image);
  copy_pixels(*image, canvas, at_x, at_y);
  XDestroyImage(image);
  return {};
}

// The pixels start as zeros, and copied ones get alpha 255. Whatever lay outside the drawable
// therefore stays fully transparent.
Result<desktop::records::RgbaImage> grab(Connection& c, Drawable drawable, PixelRect source, ShmBuffer* reuse) {
  if (source.width == 0 || source.height == 0 || std::uint64_t{source.width} * source.height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid captured image size."));
  desktop::records::RgbaImage image{source.width, source.height,
                                    std::vector<std::uint8_t>(std::size_t{source.width} * source.height * 4)};
  if (auto done = grab_into(c, drawable, source, image, 0, 0, reuse); !done) return std::unexpected(done.error());
  return image;
}

// Unlike grab, this does not clamp: the source must lie inside the drawable or the server refuses
// it and an error is returned. from_pixmap checks this before calling.
Result<BgrxFrame> grab_frame(Connection& c, Drawable drawable, PixelRect source, ShmBuffer* reuse) {
  if (source.width == 0 || source.height == 0 || std::uint64_t{source.width} * source.height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid captured image size."));
  auto guard = c.lock();
  BgrxFrame frame{source.width, source.height,
                  std::vector<std::uint8_t>(std::size_t{source.width} * source.height * 4)};
  ErrorTrap trap(c);
  std::optional<ShmBuffer> own;
  ShmBuffer& shm = reuse ? *reuse : own.emplace(c);
  auto shared = shm.image(source.width, source.height);
  // `image` only borrows the shared header, which frees itself. `owned` is set for an XGetImage
  // result alone and marks what must be destroyed by hand.
  XImage* image = shared.get();
  XImage* owned = nullptr;
  if (!image || !XShmGetImage(c.display(), drawable, image, source.x, source.y, AllPlanes) || trap.error()) {
    image = owned =
        XGetImage(c.display(), drawable, source.x, source.y, source.width, source.height, AllPlanes, ZPixmap);
    if (!image || trap.error()) {
      if (owned) XDestroyImage(owned);
      return std::unexpected(PlatformError::capture("Could not capture the selected screenshot area"));
    }
  }
  fill_masks(c, *image);
  const bool bgrx = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                    image->blue_mask == 0xFF && image->byte_order == LSBFirst;
  // The server's layout already matches, so rows are copied unchanged. They go one at a time
  // because bytes_per_line may be longer than width * 4.
  if (bgrx) {
    for (std::uint32_t y = 0; y < source.height; ++y)
      std::memcpy(frame.bytes.data() + std::size_t{y} * source.width * 4,
                  image->data + std::size_t(y) * image->bytes_per_line, std::size_t{source.width} * 4);
  } else {
    // Other layouts are decoded to RGBA by copy_pixels, then red and blue trade places to give B,
    // G, R, 255.
    desktop::records::RgbaImage rgba{source.width, source.height, std::vector<std::uint8_t>(frame.bytes.size())};
    copy_pixels(*image, rgba, 0, 0);
    for (std::size_t i = 0; i < frame.bytes.size(); i += 4) {
      frame.bytes[i] = rgba.pixels[i + 2];
      frame.bytes[i + 1] = rgba.pixels[i + 1];
      frame.bytes[i + 2] = rgba.pixels[i];
      frame.bytes[i + 3] = 255;
    }
  }
  if (owned) XDestroyImage(owned);
  return frame;
}

// Moves the pixels into a shared constant image, so copies of the capture share one buffer.
Capture pixels_capture(const core::geometry::Rect& rect, desktop::records::RgbaImage image) {
  const auto w = image.width, h = image.height;
  return Capture{rect, {}, std::make_shared<const desktop::records::RgbaImage>(std::move(image)), w, h};
}

// ---- repaint wait -------------------------------------------------------------------

RepaintWatch::RepaintWatch(Connection& c, core::Clock& clock) : c_(c), clock_(clock) {
  // Create the watch before hiding anything, as grab_without and freeze_into do, so that the
  // repaints caused by hiding are reported to it. If the extension is missing or refuses,
  // wait_quiet uses a fixed delay.
  auto guard = c_.lock();
  int error_base = 0;
  if (!XDamageQueryExtension(c_.display(), &event_base_, &error_base)) return;
  ErrorTrap trap(c_);
  damage_ = XDamageCreate(c_.display(), c_.root(), XDamageReportRawRectangles);
  if (trap.error()) damage_ = 0;
}

RepaintWatch::~RepaintWatch() {
  if (!damage_) return;
  auto guard = c_.lock();
  ErrorTrap trap(c_);
  XDamageDestroy(c_.display(), damage_);
}

std::chrono::milliseconds RepaintWatch::wait_quiet() {
  using namespace std::chrono_literals;
  // Measures real elapsed time, including the flush below, and returns that instead of the planned
  // wait.
  const auto start = Clock::now();
  auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start); };
  // Nothing reports repaints, so a fixed pause stands in for them.
  if (!damage_) {
    clock_.sleep_for(100ms);
    return since();
  }
  auto guard = c_.lock();
  // Sends the pending requests and waits until the server has handled them, so the quiet period
  // does not start before windows are gone.
  XSync(c_.display(), False);
  auto last = Clock::now();
  const auto ceiling = start + 150ms;
  // Ends after 20 ms without a repaint, or 150 ms after the start. Repaints at 5 and 18 ms end the
  // wait near 38 ms; a video that keeps repainting runs into the ceiling.
  while (Clock::now() < ceiling && Clock::now() - last < 20ms) {
    bool repainted = false;
    // Empties the whole queue and discards what it reads, so other code must not expect events to
    // survive on this connection.
    while (XPending(c_.display())) {
      XEvent event;
      XNextEvent(c_.display(), &event);
      if (event.type == event_base_ + XDamageNotify) repainted = true;
    }
    if (repainted) last = Clock::now();
    const auto until = std::min(ceiling, last + 20ms);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Less than a millisecond truncates to 0 and counts as finished.
    if (left.count() <= 0) break;
    // Sleeps on the socket, so new events wake it before the time is up. The connection's lock
    // stays held meanwhile.
    pollfd fd{ConnectionNumber(c_.display()), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::max<long>(1, left.count())));
  }
  return since();
}

// ---- hiding our windows -------------------------------------------------------------

std::optional<Window> outermost(Connection& c, Window w) {
  auto guard = c.lock();
  ErrorTrap trap(c);
  // Climbs parent by parent until the next one is the root. A child of the root returns itself at
  // once. The limit of 64 ends the climb if the tree keeps changing, and the result is then empty.
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c.display(), w, &root, &parent, &children, &count) || trap.error()) return std::nullopt;
    if (children) XFree(children);
    // The parent is None when w is the root itself.
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return std::nullopt;
}

std::optional<Window> hiding_window(Connection& c, Window ours) {
  // Gives the window to unmap or leave out for one of ours: the window itself under the root, its
  // frame when managed. Empty means that it is gone or embedded in another program, and callers
  // leave it alone.
  auto guard = c.lock();
  ErrorTrap trap(c);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.display(), ours, &root, &parent, &children, &count) || trap.error()) return std::nullopt;
  if (children) XFree(children);
  if (parent == root) return ours;
  // Reparented: into the window manager's frame when it manages the window (it then
  // carries WM_STATE), else into another program's window (an XEmbed tray icon inside a
  // panel), which is that program's to map and unmap.
  if (read_cardinals(c, ours, c.atom("WM_STATE")).empty()) return std::nullopt;
  return outermost(c, ours);
}

namespace {

using std::chrono_literals::operator""ms;

// The ends are computed in 64 bits because position plus width can exceed an int. Touching edges
// do not count as overlap.
bool overlaps(const PixelRect& a, const PixelRect& b) {
  return std::max<long>(a.x, b.x) < std::min<long>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) &&
         std::max<long>(a.y, b.y) < std::min<long>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
}

// A window's outer rectangle (its border included) in its parent's pixels.
PixelRect outer_rect(const XWindowAttributes& a) {
  // X gives the size without the border but the position with it. A window 100 wide with a border
  // of 1 covers 102 pixels from a.x.
  return {a.x, a.y, std::uint32_t(a.width + 2 * a.border_width), std::uint32_t(a.height + 2 * a.border_width)};
}

// Tells whether the window manager has let go of a withdrawn window by putting it back under the
// root. It sets no trap, so the caller must hold one in case the window has closed.
bool is_child_of_root(Connection& c, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.display(), w, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return parent == root;
}

bool viewable(Connection& c, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(c.display(), w, &a) && a.map_state == IsViewable;
}

// Waits, 250 ms at most, until `done` holds; the window manager answers a withdrawal or
// a map within a few milliseconds, and a grab does not wait on one that never does.
template <class Done>
void wait_for_window_manager(core::Clock& clock, Done done) {
  // `done` is tested before the first sleep, so a condition that already holds costs no delay.
  const auto until = clock.steady() + 250ms;
  while (!done() && clock.steady() < until) clock.sleep_for(2ms);
}

}  // namespace

HiddenWindows::HiddenWindows(Connection& c, const std::vector<Window>& ours, std::optional<PixelRect> area,
                             std::shared_ptr<core::Clock> clock)
    : c_(c), clock_(std::move(clock)) {
  auto guard = c_.lock();
  ErrorTrap trap(c_);
  // Read before anything is unmapped, because hiding the focused window moves the focus elsewhere.
  XGetInputFocus(c_.display(), &focus_, &revert_to_);
  std::vector<Window> tops;
  for (Window client : ours) {
    auto top = hiding_window(c_, client);
    // Several of our windows can share one outer window, which is hidden once. Embedded or closed
    // ones give nothing and are skipped.
    if (!top || std::ranges::find(tops, *top) != tops.end()) continue;
    XWindowAttributes a;
    // Windows that are already unmapped are not recorded, or restore would show something that was
    // hidden before the capture.
    if (!XGetWindowAttributes(c_.display(), *top, &a) || a.map_state != IsViewable) continue;
    // Windows outside the captured pixels stay on screen, which avoids needless flicker. No area
    // means that everything visible is hidden.
    if (area && !overlaps(*area, outer_rect(a))) continue;
    tops.push_back(*top);
    // Managed: in the window manager's frame, or (a window manager that frames nothing)
    // marked with WM_STATE.
    const bool managed = *top != client || !read_cardinals(c_, client, c_.atom("WM_STATE")).empty();
    Hidden h{client, managed, outer_rect(a), {}, {}, std::nullopt};
    if (h.withdrawn) {
      XWindowAttributes inner;
      int x = 0, y = 0;
      Window child = None;
      // The client area's place on the screen, without decorations. restore needs it for windows
      // whose gravity refers to the client area itself.
      if (XGetWindowAttributes(c_.display(), client, &inner) &&
          XTranslateCoordinates(c_.display(), client, c_.root(), 0, 0, &x, &y, &child))
        h.inner = {x, y, std::uint32_t(inner.width), std::uint32_t(inner.height)};
      // Must be read before the withdrawal, since the window manager may clear these properties
      // when it lets the window go.
      h.states = read_cardinals(c_, client, c_.atom("_NET_WM_STATE"));
      h.desktop = read_cardinal(c_, client, c_.atom("_NET_WM_DESKTOP"));
    }
    hidden_.push_back(std::move(h));
  }
  // A second pass, so that the measurements above were taken with all the windows still in place.
  for (const auto& h : hidden_) {
    // A framed window leaves the screen the way ICCCM has a program hide its own: the
    // window manager sees it withdrawn and takes its frame away by itself.
    if (h.withdrawn)
      XWithdrawWindow(c_.display(), h.client, c_.screen());
    else
      XUnmapWindow(c_.display(), h.client);
  }
  XSync(c_.display(), False);
  // Only withdrawn windows need this wait, as XSync has already settled plain unmaps. A window
  // that closes meanwhile never meets the condition, and the time limit ends the wait.
  wait_for_window_manager(*clock_, [&] {
    return std::ranges::all_of(hidden_,
                               [&](const Hidden& h) { return !h.withdrawn || is_child_of_root(c_, h.client); });
  });
}

// Takes effect once. The flag is set before the work, so the destructor does not repeat a restore
// that failed.
Result<> HiddenWindows::restore() {
  if (restored_) return {};
  restored_ = true;
  auto guard = c_.lock();
  ErrorTrap trap(c_);
  // Unmapped windows keep their place in the stacking order, so mapping them back
  // (back to front) restores it; the window manager puts the withdrawn ones on top of
  // their layer in that order.
  bool withdrawn = false;
  for (auto it = hidden_.rbegin(); it != hidden_.rend(); ++it) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(c_.display(), it->client, &a)) continue;  // closed meanwhile
    if (it->withdrawn) {
      withdrawn = true;
      // The window manager forgets a withdrawn window's states and desktop: it reads
      // them again from the window when it takes it back, and its place from the
      // position given, which for the usual gravity is the frame's corner.
      const Atom state = c_.atom("_NET_WM_STATE");
      if (!it->states.empty()) {
        // Xlib expects format 32 properties as an array of long, even where long has 64 bits. The
        // stored 32-bit values must therefore be widened first.
        std::vector<long> atoms(it->states.begin(), it->states.end());
        XChangeProperty(c_.display(), it->client, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
      }
      if (it->desktop) {
        long desktop = *it->desktop;
        XChangeProperty(c_.display(), it->client, c_.atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
      }
      XSizeHints hints{};
      long supplied = 0;
      // The program's other hints are kept and only the position changes. If none could be read,
      // the flags are cleared so that no stale field counts.
      if (!XGetWMNormalHints(c_.display(), it->client, &hints, &supplied)) hints.flags = 0;
      // North-west is the ICCCM default when a window states no gravity.
      const int gravity = (hints.flags & PWinGravity) ? hints.win_gravity : NorthWestGravity;
      // With a frame at (100, 100) and a title bar 30 high, static gravity gets the client's
      // corner (100, 130) and the others get (100, 100). The wrong one would shift the window at
      // every capture.
      const PixelRect& at = gravity == StaticGravity ? it->inner : it->frame;
      // Marks the position as chosen by the user, so the window manager is asked to keep it
      // instead of placing the window anew.
      hints.flags |= USPosition;
      hints.x = at.x;
      hints.y = at.y;
      XSetWMNormalHints(c_.display(), it->client, &hints);
      XMoveWindow(c_.display(), it->client, at.x, at.y);
    }
    XMapWindow(c_.display(), it->client);
  }
  XSync(c_.display(), False);
  // The focus can only go to a viewable window, so the managed ones get time to reappear first.
  if (withdrawn)
    wait_for_window_manager(*clock_, [&] {
      return std::ranges::all_of(hidden_, [&](const Hidden& h) { return !h.withdrawn || viewable(c_, h.client); });
    });
  // Hiding moved the keyboard focus away from a window of ours, and the window manager
  // may have given it to one it took back; give it back.
  if (focus_ != None && focus_ != PointerRoot) XSetInputFocus(c_.display(), focus_, revert_to_, CurrentTime);
  // Collects the errors of all the requests above in one check.
  auto error = trap.error();
  // BadWindow here means a window closed meanwhile, which needs no restoring; BadMatch
  // a focus window that is not viewable yet, which the window manager settles.
  if (error && error->error_code != BadWindow && error->error_code != BadMatch)
    return std::unexpected(
        PlatformError::native(fmt::format("X error {} on request {}", error->error_code, error->request_code)));
  return {};
}

// Covers every early exit of an owner. Nothing can be returned from here, so a failure is only
// printed.
HiddenWindows::~HiddenWindows() {
  if (auto done = restore(); !done)
    std::fprintf(stderr, "Could not restore windows after capture: %s\n", done.error().display().c_str());
}

// ---- the screen without our windows, painted in the server --------------------------

namespace {

XRenderPictFormat* root_format(Connection& c) {
  return XRenderFindVisualFormat(c.display(), DefaultVisual(c.display(), c.screen()));
}

// The root's background as compositing managers paint it: the pixmap that the first of
// these properties names (set by the program that drew the wallpaper), tiled; none when
// no program named one of the root's depth.
Pixmap root_background(Connection& c) {
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID", "ESETROOT_PMAP_ID"}) {
    // The property can name a pixmap that its program has since freed, so the id is probed under a
    // trap. The depth must match too, because RenderPicture reads the pixmap in the root's format.
    auto ids = read_cardinals(c, c.root(), c.atom(name), 4);
    if (ids.empty() || ids[0] == None) continue;
    ErrorTrap trap(c);
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    if (XGetGeometry(c.display(), ids[0], &root, &x, &y, &w, &h, &border, &depth) && !trap.error() &&
        int(depth) == DefaultDepth(c.display(), c.screen()))
      return ids[0];
  }
  return None;
}

// A picture over a pixmap or window of the root's format; freed with it.
struct RenderPicture {
  RenderPicture(Connection& c, Drawable d, unsigned long mask = 0, const XRenderPictureAttributes* a = nullptr)
      : display(c.display()),
        id(XRenderCreatePicture(display, d, root_format(c), mask, const_cast<XRenderPictureAttributes*>(a))) {}
  ~RenderPicture() { XRenderFreePicture(display, id); }
  // Copying is forbidden because two objects would free the same server picture.
  RenderPicture(const RenderPicture&) = delete;
  RenderPicture& operator=(const RenderPicture&) = delete;
  // Must stay declared before `id`: members are initialised in this order, and creating the
  // picture uses the display.
  Display* display;
  Picture id;
};

// A copy of the screen as shown (the root with what is drawn over it) into the pixmap
// `dst`: a plain copy in the server, the fastest way it has to move pixels.
void copy_screen(Connection& c, Pixmap dst, PixelRect area) {
  XGCValues values{};
  // By default a copy from the root leaves out the areas that its child windows cover. This mode
  // includes them, so the copy holds what is on screen.
  values.subwindow_mode = IncludeInferiors;
  GC gc = XCreateGC(c.display(), dst, GCSubwindowMode, &values);
  // The area's corner lands at (0, 0), so the pixmap's pixels are root pixels minus the area's
  // origin.
  XCopyArea(c.display(), c.root(), dst, gc, area.x, area.y, area.width, area.height, 0, 0);
  XFreeGC(c.display(), gc);
}

}  // namespace

void compose_without(Connection& c, Pixmap into, PixelRect area, const std::vector<Window>& leave_out) {
  auto guard = c.lock();
  ErrorTrap trap(c);  // a window that closes meanwhile is only left out of the picture
  Display* d = c.display();
  // Starts from the real screen and then repaints just the places where left-out windows show. The
  // caller makes sure that a compositor runs, and passes outermost windows, since they are
  // compared with the root's children below.
  copy_screen(c, into, area);
  // Where the windows left out show, in the picture's pixels.
  std::vector<XRectangle> holes;
  const PixelRect whole{0, 0, area.width, area.height};
  for (Window w : leave_out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    PixelRect r = outer_rect(a);
    // From root pixels to the picture's. With the area at x 100 and a window from 50 to 150, r.x
    // becomes −50 and the hole is clipped to 0..50.
    r.x -= area.x;
    r.y -= area.y;
    if (!overlaps(r, whole)) continue;
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const long x1 = std::min<long>(std::int64_t{r.x} + r.width, area.width);
    const long y1 = std::min<long>(std::int64_t{r.y} + r.height, area.height);
    holes.push_back({short(x0), short(y0), static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
  }
  // None of the windows shows here, so the plain copy is already the answer.
  if (holes.empty()) return;
  RenderPicture target(c, into);
  const Picture dst = target.id;
  XserverRegion region = XFixesCreateRegion(d, holes.data(), int(holes.size()));
  // Lets the loop below skip windows that cannot change the result, before anything is created for
  // them in the server.
  auto in_holes = [&](const PixelRect& r) {
    return std::ranges::any_of(holes, [&](const XRectangle& h) {
      return overlaps(r, {h.x, h.y, std::uint32_t(h.width), std::uint32_t(h.height)});
    });
  };
  // Limits painting to the holes; the copied pixels around them stay untouched.
  XFixesSetPictureClipRegion(d, dst, 0, 0, region);
  if (Pixmap background = root_background(c)) {
    XRenderPictureAttributes a{};
    a.repeat = RepeatNormal;
    RenderPicture tile(c, background, CPRepeat, &a);
    // The source offset is the area's corner, so the wallpaper lines up with the part of the
    // screen around the hole.
    XRenderComposite(d, PictOpSrc, tile.id, None, dst, area.x, area.y, 0, 0, 0, 0, area.width, area.height);
  } else {
    // What the compositing managers paint where no program named a wallpaper.
    const XRenderColor grey{0x8080, 0x8080, 0x8080, 0xFFFF};
    XRenderFillRectangle(d, PictOpSrc, dst, &grey, 0, 0, area.width, area.height);
  }
  // Every other window over the holes, bottom to top, as the compositor keeps it.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, c.root(), &root, &parent, &children, &count)) {
    const Atom opacity_atom = c.atom("_NET_WM_WINDOW_OPACITY");
    for (unsigned i = 0; i < count; ++i) {
      const Window w = children[i];
      if (std::ranges::find(leave_out, w) != leave_out.end()) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.c_class == InputOnly) continue;
      PixelRect r = outer_rect(a);
      r.x -= area.x;
      r.y -= area.y;
      if (!in_holes(r)) continue;
      // Each window is read in its own visual's format, which may have an alpha channel that the
      // root's lacks.
      XRenderPictFormat* format = XRenderFindVisualFormat(d, a.visual);
      if (!format) continue;
      // A separate trap, so that a failure to name this one pixmap skips this window alone.
      ErrorTrap named(c);
      Pixmap pixels = XCompositeNameWindowPixmap(d, w);
      if (named.error()) continue;  // not redirected: the compositor keeps nothing of it
      Picture source = XRenderCreatePicture(d, pixels, format, 0, nullptr);
      // Its shape, within the holes.
      XserverRegion shape = XFixesCreateRegionFromWindow(d, w, WindowRegionBounding);
      // The shape is measured from the window's inside corner, past the border. Adding the border
      // width and subtracting the area's origin brings it into the picture's pixels.
      XFixesTranslateRegion(d, shape, a.x + a.border_width - area.x, a.y + a.border_width - area.y);
      XFixesIntersectRegion(d, shape, shape, region);
      XFixesSetPictureClipRegion(d, dst, 0, 0, shape);
      Picture mask = None;
      // A window with alpha is blended over what lies beneath. One without is copied, because its
      // spare bits are no transparency.
      int op = format->type == PictTypeDirect && format->direct.alphaMask ? PictOpOver : PictOpSrc;
      if (auto opacity = read_cardinal(c, w, opacity_atom); opacity && *opacity < 0xFFFFFFFFu) {
        // Keeps the upper 16 bits, the width of a render colour channel: 0x80000000 becomes
        // 0x8000, about half. The mask then scales the whole window, so blending is needed even
        // without alpha.
        const XRenderColor alpha{0, 0, 0, static_cast<unsigned short>(*opacity >> 16)};
        mask = XRenderCreateSolidFill(d, &alpha);
        op = PictOpOver;
      }
      // The named pixmap includes the border, so its first pixel goes to the outer corner r.x,
      // r.y.
      XRenderComposite(d, op, source, mask, dst, 0, 0, 0, 0, r.x, r.y, r.width, r.height);
      // These are server resources that no C++ scope releases, so they are freed in every round.
      if (mask) XRenderFreePicture(d, mask);
      XFixesDestroyRegion(d, shape);
      XRenderFreePicture(d, source);
      XFreePixmap(d, pixels);
    }
    if (children) XFree(children);
  }
  XFixesSetPictureClipRegion(d, dst, 0, 0, None);
  XFixesDestroyRegion(d, region);
}

// ---- the frozen screen ----------------------------------------------------------------

FrozenScreen::FrozenScreen(ScreenCapture& capture, std::uint32_t width, std::uint32_t height)
    : capture_(capture), c_(capture.connection()), width_(width), height_(height) {
  auto guard = c_.lock();
  auto& spare = capture_.spare_;
  // A freeze of the same size takes over the pixmaps that the last one left, which spares two
  // large allocations. Exchanging them for None passes the ownership, so a second freeze cannot
  // take the same pair.
  if (spare.picture != None && spare.width == width && spare.height == height) {
    picture_ = std::exchange(spare.picture, None);
    dimmed_ = std::exchange(spare.dimmed, None);
    return;
  }
  const unsigned depth = unsigned(DefaultDepth(c_.display(), c_.screen()));
  // New pixmaps have undefined contents until freeze_into paints the picture.
  picture_ = XCreatePixmap(c_.display(), c_.root(), width, height, depth);
  dimmed_ = XCreatePixmap(c_.display(), c_.root(), width, height, depth);
}

FrozenScreen::~FrozenScreen() {
  // Hidden windows come back even if nobody asked for it, for instance when freeze returns early
  // with an error.
  restore_hidden();
  auto guard = c_.lock();
  ErrorTrap trap(c_);
  auto& spare = capture_.spare_;
  // One spare pair is kept: the older is freed and this one takes its place. The ScreenCapture
  // must therefore outlive its frozen screens.
  if (spare.picture != None) {
    XFreePixmap(c_.display(), spare.picture);
    XFreePixmap(c_.display(), spare.dimmed);
  }
  spare = {picture_, dimmed_, width_, height_};
  // No reply is awaited here, so without a flush the frees could sit in the output buffer.
  XFlush(c_.display());
}

void FrozenScreen::restore_hidden() {
  // The mutex lets calls from different threads meet here; the first restores and later ones find
  // nothing left.
  std::lock_guard lock(hidden_mutex_);
  if (!hidden_) return;
  if (auto restored = hidden_->restore(); !restored)
    std::fprintf(stderr, "Could not restore windows after capture: %s\n", restored.error().display().c_str());
  hidden_.reset();
}

// The source is in the picture's own pixels, whose origin is the corner of the frozen area. Parts
// outside it come back transparent.
Result<desktop::records::RgbaImage> FrozenScreen::read(PixelRect source) {
  return grab(c_, picture_, source, capture_.shm_.get());
}

// ---- window geometry ----------------------------------------------------------------

bool compositor_running(Connection& c) {
  auto guard = c.lock();
  // A compositing manager owns a selection named after its screen, _NET_WM_CM_S0 for screen 0. No
  // owner means that no window contents are kept off screen.
  const std::string name = fmt::format("_NET_WM_CM_S{}", c.screen());
  return XGetSelectionOwner(c.display(), c.atom(name.c_str())) != None;
}

std::optional<PixelRect> window_frame(Connection& c, Window client) {
  auto guard = c.lock();
  ErrorTrap trap(c);
  XWindowAttributes a;
  if (!XGetWindowAttributes(c.display(), client, &a) || trap.error()) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  // Needed because a managed window's own x and y count from its frame, not from the root.
  if (!XTranslateCoordinates(c.display(), client, c.root(), 0, 0, &x, &y, &child) || trap.error()) return std::nullopt;
  auto extents = read_cardinals(c, client, c.atom("_NET_FRAME_EXTENTS"), 16);  // left, right, top, bottom
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
  // The extents count only when there are exactly four, each below 4096. Otherwise the frame
  // equals the client area, so a broken property cannot produce a giant rectangle.
  if (extents.size() == 4 && std::ranges::all_of(extents, [](std::uint32_t v) { return v < 4096; })) {
    left = extents[0];
    right = extents[1];
    top = extents[2];
    bottom = extents[3];
  }
  // A client at (110, 140) of 800 × 600 with extents 10, 10, 30, 10 gives a frame at (100, 110) of
  // 820 × 640.
  return PixelRect{x - int(left), y - int(top), std::uint32_t(a.width) + left + right,
                   std::uint32_t(a.height) + top + bottom};
}

// ---- the capture object -------------------------------------------------------------

ScreenCapture::ScreenCapture(std::unique_ptr<Connection> connection, OwnWindows own, std::function<double()> scale,
                             std::shared_ptr<core::Clock> clock, std::chrono::milliseconds keep_segment)
    : c_(std::move(connection)),
      shm_(c_ ? std::make_unique<ShmBuffer>(*c_) : nullptr),
      own_(std::move(own)),
      scale_(std::move(scale)),
      clock_(std::move(clock)) {
  // Without a connection there is no buffer to look after, so no thread is started.
  if (!shm_) return;
  // Gives the shared memory back after a pause in capturing. It shares the connection's lock with
  // the grabs, so it cannot release a segment in use.
  segment_release_ = std::jthread([this, keep_segment](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;  // woken only by the stop
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      const auto next = shm_->release_if_idle(std::chrono::steady_clock::now(), keep_segment);
      // The predicate is never true, so this sleeps until the given time or until a stop is
      // requested. The local mutex guards nothing; the wait just needs one.
      wake.wait_until(lock, stop, next, [] { return false; });
    }
  });
}

std::size_t ScreenCapture::segment_bytes() {
  if (!c_) return 0;
  auto guard = c_->lock();
  return shm_->segment_bytes();
}

ScreenCapture::~ScreenCapture() {
  // The two spare pixmaps are stored and taken together, so testing one covers both.
  if (!c_ || spare_.picture == None) return;
  auto guard = c_->lock();
  ErrorTrap trap(*c_);
  XFreePixmap(c_->display(), spare_.picture);
  XFreePixmap(c_->display(), spare_.dimmed);
}

// Maps an area in points to root pixels display by display and lets `fill` read each piece. The
// canvas starts as zeros, so gaps between displays stay transparent.
Result<desktop::records::RgbaImage> ScreenCapture::tiled(
    const core::geometry::Rect& area, std::uint32_t pixel_width, std::uint32_t pixel_height,
    const std::function<Result<>(PixelRect, desktop::records::RgbaImage&, std::uint32_t, std::uint32_t)>& fill) {
  const double scale = scale_();
  auto list = x11::monitors(*c_);
  std::vector<core::geometry::Rect> frames;
  // Built in the order of `list`, because tile.display is used as an index into it below.
  for (const auto& m : list) frames.push_back(monitor_points(m, scale));
  auto pieces = tiles(area, pixel_width, pixel_height, frames);
  if (!pieces) return std::unexpected(pieces.error());
  desktop::records::RgbaImage canvas{pixel_width, pixel_height,
                                     std::vector<std::uint8_t>(std::size_t{pixel_width} * pixel_height * 4)};
  for (const auto& tile : *pieces) {
    const Monitor& m = list[tile.display];
    // The offset within the display is scaled and added to its corner: with m.x 1920, scale 2 and
    // tile.rect.x 50, reading starts at 2020. The size comes from the canvas, so pixels are copied
    // one to one and not resampled.
    PixelRect source{m.x + int(std::lround(tile.rect.x * scale)), m.y + int(std::lround(tile.rect.y * scale)),
                     tile.width, tile.height};
    if (auto done = fill(source, canvas, tile.x, tile.y); !done) return std::unexpected(done.error());
  }
  return canvas;
}

// `origin` is the root pixel that `from` has at its corner. With origin.x 480, root pixel 500 is
// read from x 20; the root itself uses (0, 0).
Result<desktop::records::RgbaImage> ScreenCapture::grab_area(const core::geometry::Rect& area,
                                                             std::uint32_t pixel_width, std::uint32_t pixel_height,
                                                             Drawable from, PixelRect origin) {
  return tiled(area, pixel_width, pixel_height,
               [&](PixelRect source, desktop::records::RgbaImage& canvas, std::uint32_t x, std::uint32_t y) {
                 source.x -= origin.x;
                 source.y -= origin.y;
                 return grab_into(*c_, from, source, canvas, x, y, shm_.get());
               });
}

// Our windows are asked for anew on each call, since they come and go. The result may hold
// duplicates, which outer_windows and HiddenWindows drop.
std::vector<Window> ScreenCapture::to_hide(bool exclude, const std::vector<Window>& leave_out) {
  std::vector<Window> hide = leave_out;
  if (exclude && own_) std::ranges::copy(own_(), std::back_inserter(hide));
  return hide;
}

std::vector<Window> ScreenCapture::outer_windows(const std::vector<Window>& ours) {
  auto guard = c_->lock();
  std::vector<Window> out;
  for (Window w : ours)
    if (auto top = hiding_window(*c_, w); top && std::ranges::find(out, *top) == out.end()) out.push_back(*top);
  return out;
}

Result<desktop::records::RgbaImage> ScreenCapture::grab_without(const core::geometry::Rect& area,
                                                                std::uint32_t pixel_width, std::uint32_t pixel_height,
                                                                const std::vector<Window>& hide,
                                                                std::unique_ptr<HiddenWindows>* still_hidden) {
  // Both describe the latest capture, so they are reset before any path returns.
  last_hide_wait_ = std::chrono::milliseconds(0);
  last_composed_ = false;
  if (hide.empty()) return grab_area(area, pixel_width, pixel_height, c_->root(), {});
  auto guard = c_->lock();
  const long screen_w = DisplayWidth(c_->display(), c_->screen()),
             screen_h = DisplayHeight(c_->display(), c_->screen());
  const double scale = scale_();
  // The root pixels the area covers, rounded outwards, within the screen.
  const int x0 = std::max(0, int(std::floor(area.x * scale))), y0 = std::max(0, int(std::floor(area.y * scale)));
  // The extra pixel leaves room for tiled, which rounds a tile's start and its size separately and
  // may reach one pixel further.
  const long x1 = std::min<long>(long(std::ceil((area.x + area.width) * scale)) + 1, screen_w);
  const long y1 = std::min<long>(long(std::ceil((area.y + area.height) * scale)) + 1, screen_h);
  // Nothing of the area is on the screen, so no window has to be hidden and grab_area decides the
  // outcome.
  if (x1 <= x0 || y1 <= y0) return grab_area(area, pixel_width, pixel_height, c_->root(), {});
  const PixelRect pixels{x0, y0, std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
  // With a compositor the picture is rebuilt in a pixmap and no window on the screen is touched,
  // so there is neither flicker nor a wait.
  if (compositor_running(*c_)) {
    last_composed_ = true;
    const auto outer = outer_windows(hide);
    Pixmap composed = XCreatePixmap(c_->display(), c_->root(), pixels.width, pixels.height,
                                    unsigned(DefaultDepth(c_->display(), c_->screen())));
    compose_without(*c_, composed, pixels, outer);
    // Passing `pixels` as the origin makes grab_area subtract the pixmap's corner from root
    // positions.
    auto image = grab_area(area, pixel_width, pixel_height, composed, pixels);
    XFreePixmap(c_->display(), composed);
    return image;
  }
  // Made before the windows are hidden, or their repaints would be missed.
  RepaintWatch watch(*c_, *clock_);
  auto hidden = std::make_unique<HiddenWindows>(*c_, hide, pixels, clock_);
  // Nothing was hidden, so there is no repaint to wait for.
  if (hidden->count() > 0) last_hide_wait_ = watch.wait_quiet();
  auto image = grab_area(area, pixel_width, pixel_height, c_->root(), {});
  // The caller can keep the windows hidden by taking the object over, whether or not the grab
  // worked. Otherwise they return at once; a failure there is printed and does not cost the caller
  // the image.
  if (still_hidden && hidden->count() > 0) {
    *still_hidden = std::move(hidden);
  } else if (auto restored = hidden->restore(); !restored) {
    std::fprintf(stderr, "Could not restore windows after capture: %s\n", restored.error().display().c_str());
  }
  return image;
}

Result<desktop::records::RgbaImage> ScreenCapture::rgba_with_visibility(const core::geometry::Rect& area,
                                                                        std::uint32_t pixel_width,
                                                                        std::uint32_t pixel_height, bool exclude,
                                                                        const std::vector<Window>& leave_out) {
  // Checked before any window is hidden, so bad bounds have no visible effect.
  if (!finite_positive(area) || pixel_width == 0 || pixel_height == 0 ||
      std::uint64_t{pixel_width} * pixel_height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  return grab_without(area, pixel_width, pixel_height, to_hide(exclude, leave_out), nullptr);
}

Result<desktop::records::RgbaImage> ScreenCapture::rgba_keeping_hidden(const core::geometry::Rect& area,
                                                                       std::uint32_t pixel_width,
                                                                       std::uint32_t pixel_height, bool exclude,
                                                                       std::unique_ptr<HiddenWindows>& still_hidden) {
  if (!finite_positive(area) || pixel_width == 0 || pixel_height == 0 ||
      std::uint64_t{pixel_width} * pixel_height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  // `still_hidden` is left as it was when a compositor runs or nothing had to be hidden. When it
  // is set, the windows return on restore or when the object is destroyed.
  return grab_without(area, pixel_width, pixel_height, to_hide(exclude, {}), &still_hidden);
}

Result<Capture> ScreenCapture::main_display(bool exclude) {
  auto main = main_monitor(x11::monitors(*c_));
  if (!main) return std::unexpected(PlatformError::capture("The display's size could not be read."));
  const core::geometry::Rect bounds = monitor_points(*main, scale_());
  // Uses the monitor's own pixel size instead of scaling the points back, so rounding cannot
  // change it.
  auto image = rgba_with_visibility(bounds, main->width, main->height, exclude);
  if (!image) return std::unexpected(image.error());
  return pixels_capture(bounds, std::move(*image));
}

Result<Capture> ScreenCapture::area(const core::geometry::Rect& points, bool exclude) {
  const double scale = scale_();
  if (!finite_positive(points)) return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  // A size that is positive in points can still round to 0 pixels; rgba_with_visibility then
  // rejects it.
  const std::uint32_t w = round_pixel(points.width * scale), h = round_pixel(points.height * scale);
  auto image = rgba_with_visibility(points, w, h, exclude);
  if (!image) return std::unexpected(image.error());
  return pixels_capture(points, std::move(*image));
}

Result<std::unique_ptr<FrozenScreen>> ScreenCapture::freeze(bool exclude, const std::vector<Window>& leave_out) {
  auto guard = c_->lock();
  const auto w = std::uint32_t(DisplayWidth(c_->display(), c_->screen()));
  const auto h = std::uint32_t(DisplayHeight(c_->display(), c_->screen()));
  if (std::uint64_t{w} * h > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid captured image size."));
  const auto hide = to_hide(exclude, leave_out);
  last_hide_wait_ = std::chrono::milliseconds(0);
  last_composed_ = false;
  // One trap spans the whole sequence, so the single check at the end covers the picture and its
  // dimmed copy.
  ErrorTrap trap(*c_);
  std::unique_ptr<FrozenScreen> frozen(new FrozenScreen(*this, w, h));
  freeze_into(*frozen, {0, 0, w, h}, hide);
  // The dimmed copy: the picture with black over it (a copy and a solid fill, both of
  // which the server has fast ways for).
  GC gc = XCreateGC(c_->display(), frozen->dimmed(), 0, nullptr);
  // Both pixmaps have the root's depth, which a plain copy between them requires.
  XCopyArea(c_->display(), frozen->picture(), frozen->dimmed(), gc, 0, 0, w, h, 0, 0);
  XFreeGC(c_->display(), gc);
  {
    RenderPicture dimmed(*c_, frozen->dimmed());
    // The dimming factor becomes a 16-bit alpha: 0.5 gives 0x8000. Painted over the copy, black
    // with that alpha leaves about half of each colour.
    const XRenderColor black{0, 0, 0, static_cast<unsigned short>(std::lround(frozen_dim * 0xFFFF))};
    XRenderFillRectangle(c_->display(), PictOpOver, dimmed.id, &black, 0, 0, w, h);
  }
  // The overlay paints the pixmaps through GTK's own connection: they are made before
  // it is told of them (the trap's check waits for the server).
  if (trap.error()) return std::unexpected(PlatformError::capture("Could not capture the selected screenshot area"));
  return frozen;
}

void ScreenCapture::freeze_into(FrozenScreen& frozen, PixelRect area, const std::vector<Window>& hide) {
  auto guard = c_->lock();
  // Fills the picture in one of two ways. With a compositor the windows are painted out and
  // nothing is hidden; otherwise they are hidden for real and the screen is copied.
  if (!hide.empty() && compositor_running(*c_)) {
    last_composed_ = true;
    compose_without(*c_, frozen.picture(), area, outer_windows(hide));
    return;
  }
  if (!hide.empty()) {
    // Must exist before the windows are hidden, so that their repaint is noticed.
    RepaintWatch watch(*c_, *clock_);
    auto hidden = std::make_unique<HiddenWindows>(*c_, hide, area, clock_);
    if (hidden->count() > 0) {
      last_hide_wait_ = watch.wait_quiet();
      std::lock_guard lock(frozen.hidden_mutex_);
      // The windows stay hidden for as long as the frozen screen holds this object, until
      // restore_hidden or its destructor.
      frozen.hidden_ = std::move(hidden);
    }
  }
  // Comes after the wait, when the places of the hidden windows have had time to repaint.
  copy_screen(*c_, frozen.picture(), area);
}

// The picture's pixel (0, 0) is the area's corner, so later reads count from there and not from
// the root. No dimmed copy is painted.
Result<std::unique_ptr<FrozenScreen>> ScreenCapture::freeze_area(PixelRect area, bool exclude) {
  auto guard = c_->lock();
  if (area.width == 0 || area.height == 0 || std::uint64_t{area.width} * area.height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  last_hide_wait_ = std::chrono::milliseconds(0);
  last_composed_ = false;
  ErrorTrap trap(*c_);
  std::unique_ptr<FrozenScreen> frozen(new FrozenScreen(*this, area.width, area.height));
  freeze_into(*frozen, area, to_hide(exclude, {}));
  if (trap.error()) return std::unexpected(PlatformError::capture("Could not capture the selected screenshot area"));
  return frozen;
}

Result<Capture> ScreenCapture::area_of(FrozenScreen& frozen, const core::geometry::Rect& points) {
  const double scale = scale_();
  if (!finite_positive(points)) return std::unexpected(PlatformError::capture("Invalid screenshot bounds."));
  const std::uint32_t w = round_pixel(points.width * scale), h = round_pixel(points.height * scale);
  // The origin is (0, 0), so this expects a picture of the whole screen, where picture pixels and
  // root pixels are the same.
  auto image = grab_area(points, w, h, frozen.picture(), {});
  if (!image) return std::unexpected(image.error());
  return pixels_capture(points, std::move(*image));
}

template <class Image>
std::optional<Image> ScreenCapture::from_pixmap(Window client, PixelRect root_pixels,
                                                const std::function<Result<Image>(Pixmap, PixelRect)>& grab_pixmap) {
  // Reads part of a window from the compositor's copy, so windows lying over it do not show. Every
  // failure gives an empty result instead of an error, which lets the caller try another way.
  auto guard = c_->lock();
  if (!compositor_running(*c_)) return std::nullopt;
  // The compositor keeps one pixmap for each child of the root, so the frame is needed and not the
  // client inside it.
  auto top = outermost(*c_, client);
  if (!top) return std::nullopt;
  ErrorTrap trap(*c_);
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child = None;
  if (!XGetWindowAttributes(c_->display(), *top, &a) ||
      !XTranslateCoordinates(c_->display(), *top, c_->root(), 0, 0, &x, &y, &child) || trap.error())
    return std::nullopt;
  // The pixmap starts at the outer edge of the border.
  const long left = long{root_pixels.x} - (x - a.border_width), top_row = long{root_pixels.y} - (y - a.border_width);
  // With the inside corner at x 101 and a border of 1, the pixmap starts at root pixel 100, so
  // root_pixels.x 120 gives left 20. Its size counts the border on both sides.
  const long pixmap_width = a.width + 2L * a.border_width, pixmap_height = a.height + 2L * a.border_width;
  // The wanted part must lie wholly inside the pixmap, because grab_frame does not clamp.
  if (left < 0 || top_row < 0 || left + long{root_pixels.width} > pixmap_width ||
      top_row + long{root_pixels.height} > pixmap_height)
    return std::nullopt;
  // The name refers to the contents at the window's present size. A resize gives the window a new
  // pixmap, so the name is fetched for each grab and freed afterwards.
  Pixmap pixmap = XCompositeNameWindowPixmap(c_->display(), *top);
  if (pixmap == None || trap.error()) return std::nullopt;
  auto grabbed =
      grab_pixmap(pixmap, {static_cast<int>(left), static_cast<int>(top_row), root_pixels.width, root_pixels.height});
  XFreePixmap(c_->display(), pixmap);
  if (!grabbed) return std::nullopt;
  return std::move(*grabbed);
}

std::optional<desktop::records::RgbaImage> ScreenCapture::composited(Window client, PixelRect root_pixels) {
  return from_pixmap<desktop::records::RgbaImage>(
      client, root_pixels, [this](Pixmap pixmap, PixelRect source) { return grab(*c_, pixmap, source, shm_.get()); });
}

std::optional<BgrxFrame> ScreenCapture::composited_frame(Window client, PixelRect root_pixels) {
  return from_pixmap<BgrxFrame>(client, root_pixels, [this](Pixmap pixmap, PixelRect source) {
    return grab_frame(*c_, pixmap, source, shm_.get());
  });
}

// Tries up to three sources in order: the compositor's pixmap, the frozen picture if one is given,
// and the live root. The last two show whatever lies over the window.
Result<Capture> ScreenCapture::window(Window client, FrozenScreen* frozen) {
  auto guard = c_->lock();
  auto frame = window_frame(*c_, client);
  // Read under the lock just before the grab; a window that closed gives a message instead of an
  // empty image.
  if (!frame || frame->width == 0 || frame->height == 0)
    return std::unexpected(PlatformError::capture(window_closed_sentence));
  if (std::uint64_t{frame->width} * frame->height > max_capture_pixels)
    return std::unexpected(PlatformError::capture("Invalid captured image size."));
  const double scale = scale_();
  const core::geometry::Rect points{frame->x / scale, frame->y / scale, frame->width / scale, frame->height / scale};
  std::optional<desktop::records::RgbaImage> image;
  if (compositor_running(*c_)) {
    // The compositor keeps the whole window in its pixmap, covered parts included.
    auto top = outermost(*c_, client);
    // The trap ends with this block, so a window without a pixmap does not disturb the attempts
    // below.
    ErrorTrap trap(*c_);
    Pixmap pixmap = top ? XCompositeNameWindowPixmap(c_->display(), *top) : None;
    if (pixmap != None && !trap.error()) {
      auto grabbed = grab(*c_, pixmap, {0, 0, frame->width, frame->height}, shm_.get());
      XFreePixmap(c_->display(), pixmap);
      if (grabbed) image = std::move(*grabbed);
    }
  }
  if (!image && frozen) {
    // The frame is in root pixels, which match the picture's only when the whole screen was
    // frozen. A failure here is returned and does not lead on to the live screen, which may have
    // changed since.
    auto crop = frozen->read(*frame);
    if (!crop) return std::unexpected(crop.error());
    image = std::move(*crop);
  }
  if (!image) {
    auto grabbed = grab(*c_, c_->root(), *frame, shm_.get());
    if (!grabbed) return std::unexpected(grabbed.error());
    image = std::move(*grabbed);
  }
  return pixels_capture(points, std::move(*image));
}

}  // namespace quorbit::platform::x11
