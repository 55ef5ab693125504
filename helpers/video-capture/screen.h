// The helper's X11 side: the displays (RandR monitors), the windows (EWMH), and the
// grabber that makes one BGRA picture of a screen, an area or a window.
//
// Pictures of a window come from its own XComposite pixmap, so it is recorded even
// while covered. A screen or an area is one XShm read of the root, the screen as it is
// shown (a compositing manager's desktop included). Windows to leave out (those named in
// the job and, when asked, every window of the application's process, _NET_WM_PID) are
// then painted over where they show, from what lies beneath them: the desktop's
// background pixmap and the windows below, read from their off-screen copies
// (layout.h says which parts). The stack is read again only when the root reports a
// change, so a frame costs the X server about what any screen recorder costs it. Without
// XComposite the root is taken as it is and a diagnostic line says that exclusions are
// off. The pointer is drawn from XFixes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::video_capture {

struct Monitor {
  std::uint32_t id = 0;  // the application's display id for the RandR name
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

struct TopWindow {
  std::uint32_t id = 0;  // the client window
  std::string title;
  std::string app;  // WM_CLASS class
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t pid = 0;
};

// Opens $DISPLAY; Failure "No X display is available for recording." without one.
class X11 {
 public:
  X11();
  ~X11();
  X11(const X11&) = delete;
  X11& operator=(const X11&) = delete;
  void* display() const { return display_; }

  std::vector<Monitor> monitors() const;
  // Normal client windows, top-most first.
  std::vector<TopWindow> windows() const;

 private:
  void* display_;
};

class Grabber {
 public:
  enum class Kind { screen, area, window };
  struct Target {
    Kind kind = Kind::screen;
    int x = 0, y = 0, width = 0, height = 0;  // screen and area: the root rectangle
    std::uint32_t window = 0;                 // window: the client window
  };
  struct Exclusions {
    std::vector<std::uint32_t> windows;
    std::optional<std::uint32_t> pid;  // leave out this process's windows
  };
  Grabber(X11& x11, const Target& target, const Exclusions& exclusions, bool cursor);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // Takes the current picture; its size stays the first picture's size (a window that
  // changes size is cut or padded). Failure when a recorded window has gone.
  void grab();
  const std::uint8_t* pixels() const;
  int width() const;
  int height() const;
  int stride() const { return width() * 4; }
  // A remark for the diagnostics line, once.
  std::optional<std::string> take_note();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorbit::video_capture
