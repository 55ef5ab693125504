// Windows of the shell: what a window is made from, what the shell knows of it, and the
// events windows and the run raise.
#pragma once

#include <string>

namespace quorbit::desktop::window_shell {

// The shell's own error: a sentence for the user or a diagnostic line.
struct ShellError {
  std::string message;
  friend bool operator==(const ShellError&, const ShellError&) = default;
};

// How a window is made. Every window hosts one page of the embedded front end.
struct WindowSpec {
  std::string label;               // identity of the window ("library", "editor-…", "preview-…")
  std::string url = "index.html";  // page and query, relative to the front end's root
  std::string title = "Quorbit";
  double width = 800;   // logical pixels
  double height = 600;  // logical pixels
  double min_width = 0;
  double min_height = 0;
  bool visible = true;
  bool focused = true;    // focused when first shown
  bool focusable = true;  // false: never takes keyboard focus (preview cards)
  bool shadow = true;     // false: the window manager draws no shadow around it
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// What the shell knows of a window now.
struct WindowInfo {
  WindowSpec spec;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
};

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused, resized };
  Kind kind;
  std::string label;
  // close_requested only: set by a handler to keep the window (it may hide it instead).
  bool prevent_close = false;
};

struct RunEvent {
  // reopen: the user started the program again while it runs (see
  // platform/linux/session/reopen.h); the platform shows the window that start asks for.
  enum class Kind { ready, exit_requested, exit, reopen };
  Kind kind;
  int code = 0;
  // exit_requested only: false when the shell asks because the last window went away,
  // true for an explicit request to end with code.
  bool has_code = true;
  // exit_requested only: set by a handler to keep running.
  bool prevent_exit = false;
};

}  // namespace quorbit::desktop::window_shell
