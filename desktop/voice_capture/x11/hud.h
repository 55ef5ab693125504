// The voice HUD on X11: one GTK window of our own over the display of the take, drawn
// with Cairo: the pointer trail, the selection outline and the pill (listening,
// dictating, command, area selected, thinking or a notice, with level bars and the
// time). The window is override-redirect (no frame, never in the taskbar, above normal
// windows), never takes focus, and has an empty input shape, so every click reaches the
// window below. On a composited screen it is an RGBA window painted transparent where
// nothing is drawn; without a compositing manager (_NET_WM_CM_S0 unowned) a
// transparent window would paint black, so the window is shaped (XShape) to exactly
// what it draws.
//
//   pill     48 high, centred, 64 above the display's bottom edge (56 below its top
//            when `top`), corner radius 24, dark (22, 22, 22) at 92 %; from the left a
//            32 px badge, one bar per level (3 wide, 3 + 21 × level high), the label
//            and the time; width 52 + bars + label + 16 (+ 12 + time), at least 32
//            from the display's edges (the label is cut to fit)
//   trail    up to ten segments in the highlight colour, 2.5 wide, round caps, fading
//            towards the old end
//   outline  the selection dashed 6 on / 4 off, as an ellipse for a circle and as a
//            rectangle with 3-point corners otherwise
//
// A frame arrives through the mailbox from any thread: only the newest waiting frame is
// drawn, and at most one drain is queued on the main thread. No frame clears the
// drawing, and the window is unmapped 2 s later unless a frame came meanwhile.
//
// Threading: prepare, draw and the geometry helpers on the GTK main thread (pill_box is
// pure); the Mailbox and window_ids on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/voice_gesture/publisher.h"

namespace quorbit::desktop::voice_capture::x11::voice_hud {

// Creates the window (once; a second call replaces it). False without a GDK display.
bool prepare();
// Draws the frame, or clears the HUD. Main thread.
void draw(const std::optional<core::voice_gesture::HudFrame>& frame);
// The HUD window's X id while it is mapped; empty otherwise.
std::vector<unsigned long> window_ids();
// How many times the window has painted itself (main thread): a paint after a draw means
// the frame is on the screen.
std::uint64_t paint_count();

// Where the pill sits in a display of `width` × `height` points, for a label and a time
// of the given widths.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};
Box pill_box(const core::voice_gesture::HudPill& pill, double width, double height, double label_width,
             double time_width);

// Frames from any thread to the main thread's draw. `post` queues a closure on the main
// loop and answers false when it cannot.
class Mailbox {
 public:
  using Draw = std::function<void(const std::optional<core::voice_gesture::HudFrame>&)>;
  using Post = std::function<bool(std::function<void()>)>;
  explicit Mailbox(Draw draw) : draw_(std::move(draw)) {}
  void present(std::optional<core::voice_gesture::HudFrame> frame, bool on_main_thread, const Post& post);

 private:
  void drain();
  Draw draw_;
  std::mutex mutex_;
  std::optional<std::optional<core::voice_gesture::HudFrame>> pending_;  // under mutex_: a frame (or a hide) waiting
  std::atomic<bool> scheduled_{false};                                   // a drain is queued on the main thread
};

}  // namespace quorbit::desktop::voice_capture::x11::voice_hud
