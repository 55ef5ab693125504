// The native side of scrolling capture on X11: which application window holds the
// selection, whether it is still in place and uncovered, how to scroll it, how to read
// a frame of the selection, and whether its scroll bar reached the end.
//
//   | question      | how                                                              |
//   |---------------|------------------------------------------------------------------|
//   | windows       | `_NET_CLIENT_LIST_STACKING` front to back (window_list.h), frame |
//   |               | geometry, `_NET_WM_PID`, the owner's name from WM_CLASS; the     |
//   |               | shade panels, system overlays and raised windows that cover a    |
//   |               | whole monitor are left out                                       |
//   | target        | 12 polls 50 ms apart; three steady sightings of one window that  |
//   |               | holds the whole selection                                        |
//   | validate      | the window still listed, within half a point of where it was,    |
//   |               | still holding the selection, nothing in front overlapping it      |
//   | step          | XTest: the pointer visits the selection's centre for one batch   |
//   |               | of wheel clicks (button 5 down, 4 up) and is always put back;    |
//   |               | when our own window (the bar) covers the centre, the nearest     |
//   |               | point of the selection it leaves free                            |
//   | frame         | the selection from the window's own composite pixmap (our bar    |
//   |               | and the shade never show), else XShm of the root                 |
//   | at_end        | AT-SPI: the vertical scroll bar's Value, at the end from 0.999   |
//
// X11 has no per-window scroll event that toolkits accept, so the wheel clicks go through
// the pointer: it moves to the centre of the selection for the batch and comes back in a
// guard, whatever happens in between. Whatever window is under the pointer takes the
// clicks, so the point moves off our own windows; when they cover the whole selection
// the step is obstructed like any other covering window. One click is the smallest step; a distance of d
// points sends max(1, round(|d| / 60)) clicks, near what common toolkits scroll per click.
//
// All rectangles are global points, y down, origin at the top left of the main display.
//
// Threading: every operation blocks and runs on the scrolling capture's worker thread;
// none needs the GTK main thread. Calls are serialised on the object's own connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/error.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

// One on-screen window, as the scrolling side sees it.
struct VisibleWindow {
  std::string owner;           // the application's name from WM_CLASS; "Another app" when unknown
  core::geometry::Rect frame;  // the window's frame, points
  std::int32_t pid = 0;
  std::uint32_t number = 0;  // the client's X id
  friend bool operator==(const VisibleWindow&, const VisibleWindow&) = default;
};

// Which windows to list: all, or those overlapping `rect` with a positive area.
struct WindowQuery {
  bool overlap = false;
  core::geometry::Rect rect;
};

inline constexpr const char* inspect_failed_sentence = "Could not inspect the selected window.";
inline constexpr const char* no_bounds_sentence =
    "Could not read the selection bounds. Please select the scrolling area again.";
inline constexpr const char* no_target_sentence =
    "Select scrolling content entirely inside one uncovered app window, and keep the window still while the "
    "selection finishes.";
inline constexpr const char* window_gone_sentence =
    "The selected window is no longer on screen. Restore the window or its desktop, then resume; or finish the "
    "captured portion.";
inline constexpr const char* window_moved_sentence =
    "The selected window moved or resized. Restore its original position and size, then resume; or finish the "
    "captured portion.";
inline constexpr const char* invalid_distance_sentence = "Invalid scrolling distance.";
inline constexpr const char* not_under_point_sentence =
    "The selected window is no longer under the scrolling point. Restore the window, then resume.";
inline constexpr const char* no_events_sentence =
    "Automatic scrolling needs Accessibility permission. Choose Manual and scroll inside your selection.";

// The name shown for a window that covers the selection.
std::string blocker_label(std::string_view owner);
// The wheel clicks that scroll about `distance` points.
int wheel_clicks(double distance);

class Scrolling {
 public:
  struct Options {
    std::function<std::vector<Window>()> shade_windows;                // the shade panels' X ids (any thread)
    std::function<ScrollEnd(const ScrollingTarget&)> at_end;           // the accessibility question
    std::int32_t own_pid = 0;                                          // 0: this process
    std::shared_ptr<core::Clock> clock = core::shared_system_clock();  // what target()'s polls wait on
  };
  // `capture` has a connection of its own, used by nothing else while a session runs.
  Scrolling(std::unique_ptr<ScreenCapture> capture, Options options);

  Result<std::vector<VisibleWindow>> windows(const WindowQuery& query);
  Result<ScrollingTarget> target(const Capture& selection, bool skip_own);
  // `own_blocks`: our own windows in front of the target count as blockers.
  Result<> validate(const ScrollingTarget& target, bool own_blocks);
  Result<> step(const ScrollingTarget& target, double distance);
  // `hide_own`: our windows are kept out of captures (so they never block either).
  Result<desktop::records::RgbaImage> frame(const ScrollingTarget& target, bool hide_own);
  ScrollEnd at_end(const ScrollingTarget& target);
  // Whether the server has XTest.
  bool automatic_available();

 private:
  // `validate` over a list the caller already has (front to back, as `windows` gives it).
  Result<> validate_in(const std::vector<VisibleWindow>& listed, const ScrollingTarget& target, bool own_blocks) const;
  Result<desktop::records::RgbaImage> grab_selection(const ScrollingTarget& target, bool hide_own);
  std::unique_ptr<ScreenCapture> capture_;
  Options options_;
};

}  // namespace quorbit::platform::x11
