// Who owns a window on the X display, and what the user knows that application by.
//
// This module is shared by every X11 part of the Linux platform (capture sources, the
// focused application, application names and icons). It gives:
//
//   - `Connection`: an Xlib connection of our own, never GDK's. X errors on it are
//     caught by our process-wide error handler and kept for `ErrorTrap`; Xlib's default
//     handler, which ends the program on a BadWindow from a window that just closed,
//     never runs for our connections.
//   - Property readers that take at most `max_property_bytes` of a foreign window's
//     property and replace invalid UTF-8 in text with U+FFFD.
//   - A window's process id: `_NET_WM_PID`, else the X-Resource extension's answer for
//     the window's client.
//   - A window's application: `_GTK_APPLICATION_ID`, else the desktop file whose
//     StartupWMClass or id matches `WM_CLASS`, else the class itself. Its name is the
//     desktop entry's Name, else the class, else "Unknown app". The application id
//     stands in for a bundle identifier everywhere (desktop-file id without ".desktop").
//     Whether it is a terminal is decided from every name it shows: the desktop entry's
//     id, the WM_CLASS instance and class, and the executable of its process.
//   - Icons as PNG: a window's `_NET_WM_ICON`, or an application's icon from the icon
//     theme (hicolor and the pixmaps folder), scaled to fit a square edge.
//
// Threading: a `Connection` may be shared by threads; every function here takes the
// connection's lock for its own calls. Callers that make Xlib calls of their own on the
// connection hold `Connection::lock()` meanwhile. Desktop-entry lookups are thread-safe
// (one mutex around the index). Nothing here touches GDK, so all of it may run on any
// thread.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dictation/terminals.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::x11 {

// The most bytes read of any one property of another program's window.
inline constexpr std::size_t max_property_bytes = 64 * 1024;
// `_NET_WM_ICON` may hold larger images: up to one 1024 × 1024 icon and its header.
inline constexpr std::size_t max_icon_property_bytes = (1024 * 1024 + 2) * 4;
// Icons larger than this on either side are skipped.
inline constexpr std::uint32_t max_icon_edge = 1024;

// The first X error met while a trap was set.
struct XError {
  int error_code = 0;    // BadWindow, BadMatch, …
  int request_code = 0;  // the major opcode of the failed request
  unsigned long resource = 0;
};

class Connection {
 public:
  // Opens the display named (DISPLAY when null); nullptr when it cannot be opened.
  static std::unique_ptr<Connection> open(const char* display_name = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }
  int screen() const { return screen_; }
  // Held by anyone who makes Xlib calls on this connection; recursive, so functions of
  // this module may be called while it is held.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }
  // XInternAtom, cached.
  Atom atom(const char* name);

 private:
  friend class ErrorTrap;
  friend int trap_x_error(Display*, XErrorEvent*);
  explicit Connection(Display* display);
  Display* display_ = nullptr;
  Window root_ = 0;
  int screen_ = 0;
  std::recursive_mutex mutex_;
  std::unordered_map<std::string, Atom> atoms_;  // under mutex_
  // Error trap state, under mutex_ (the error handler runs inside our Xlib calls).
  int trap_depth_ = 0;
  std::optional<XError> first_error_;
};

// Catches X errors on one connection while it lives. `error()` waits for the server to
// answer every request sent so far and returns the first error among them. Traps nest;
// an inner trap's errors are seen by the outer one too. Holds the connection's lock.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  std::optional<XError> error();

 private:
  Connection& connection_;
  std::unique_lock<std::recursive_mutex> lock_;
  std::optional<XError> saved_;  // the outer trap's error, given back at the end
};

// ---- property readers (each traps its own errors: a closed window reads as nothing) --

// Text of a UTF8_STRING, STRING (Latin-1) or COMPOUND_TEXT property, capped and with
// invalid UTF-8 replaced. Nothing when the property is missing or the window is gone.
std::optional<std::string> read_text(Connection& c, Window w, Atom property);
// 32-bit values (CARDINAL, ATOM, WINDOW); empty when missing. At most `max_bytes`.
std::vector<std::uint32_t> read_cardinals(Connection& c, Window w, Atom property,
                                          std::size_t max_bytes = max_property_bytes);
// The first 32-bit value, when there is one.
std::optional<std::uint32_t> read_cardinal(Connection& c, Window w, Atom property);
// `_NET_WM_NAME`, else `WM_NAME`; empty when neither.
std::string window_title(Connection& c, Window w);

struct WmClass {
  std::string instance;  // the first string of WM_CLASS
  std::string name;      // the class, the second string
};
std::optional<WmClass> wm_class(Connection& c, Window w);

// `_NET_WM_PID`, else the X-Resource client pid; nothing when neither is known.
std::optional<std::int32_t> window_pid(Connection& c, Window w);

// ---- applications -------------------------------------------------------------------

struct WindowApplication {
  std::optional<std::int32_t> pid;
  std::optional<std::string> app_id;  // desktop-file id, or the class; none without either
  std::string name;                   // desktop entry Name, class, or "Unknown app"
  // The terminal the window belongs to, known by its desktop entry's id, its WM_CLASS
  // or its executable (core/dictation/terminals.h); none for any other program.
  std::optional<core::dictation::terminals::Terminal> terminal;
};
WindowApplication window_application(Connection& c, Window w);

struct DesktopEntry {
  std::string id;    // desktop-file id without ".desktop", e.g. "org.gnome.Nautilus"
  std::string name;  // its Name, in the user's language
};
// The installed desktop entry with this id ("x" or "x.desktop"); nothing when none.
std::optional<DesktopEntry> desktop_entry(std::string_view app_id);
// The entry matching a window class: StartupWMClass equal to the class or instance,
// else an id (or its last dotted part) equal to either, case-insensitively.
std::optional<DesktopEntry> desktop_entry_for_class(const WmClass& cls);
// An application's icon from the icon theme as PNG fitted into edge × edge pixels.
std::optional<std::string> application_icon_png(std::string_view app_id, std::uint32_t edge);

// ---- icons --------------------------------------------------------------------------

// From `_NET_WM_ICON` data (width, height, then width × height ARGB values, repeated):
// the smallest icon at least `edge` on its longer side, else the largest. Icons whose
// size is zero, above `max_icon_edge` or beyond the data are skipped. The result is
// straight RGBA.
std::optional<desktop::records::RgbaImage> pick_icon(std::span<const std::uint32_t> data, std::uint32_t edge);
// A window's `_NET_WM_ICON` as PNG fitted into edge × edge pixels.
std::optional<std::string> window_icon_png(Connection& c, Window w, std::uint32_t edge);
// Scales an image down (box filter) to fit edge × edge keeping its aspect ratio; an
// image that already fits is returned unchanged.
desktop::records::RgbaImage fit_within(const desktop::records::RgbaImage& image, std::uint32_t edge);

}  // namespace quorbit::platform::x11
