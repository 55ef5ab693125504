// A private X server for a desktop test (tests/support/x_session.h) that is also the
// process's display: DISPLAY names it while it lives, so GTK and Xlib find it.
//
// GTK opens its display once per process, so a test program keeps one server for all its
// tests (see shared_x_server()); the compositor may come and go within it.
#pragma once

#include <cstdlib>
#include <utility>

#include "tests/support/x_session.h"

namespace quorbit::desktop::testing {

class XServer : public test_support::XSession {
 public:
  struct Options {
    bool window_manager = false;  // openbox
    bool compositor = false;      // xcompmgr
    unsigned width = 1512;        // the screen's size in pixels
    unsigned height = 944;
  };

  XServer() : XServer(Options()) {}
  explicit XServer(Options options)
      : XSession({.width = options.width,
                  .height = options.height,
                  .window_manager = options.window_manager,
                  .compositor = options.compositor}) {
    setenv("DISPLAY", name().c_str(), 1);
    // Without a session bus GIO would autolaunch one tied to this display, which ends the
    // whole process group when the server goes; tests that need a bus bring their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    setenv("GIO_USE_VFS", "local", 0);
  }

  const std::string& display() const { return name(); }
};

// The screen size of the shared server; a test program that needs another one sets it
// before its first test (e.g. from a namespace-scope initialiser).
inline std::pair<unsigned, unsigned>& shared_screen_size() {
  static std::pair<unsigned, unsigned> size{1512, 944};
  return size;
}

// One server for the whole test program, with a window manager, made on first use. It is
// never stopped from within the program: at exit, GTK's display and other threads' X
// connections are still open, and a server stopped under them ends the program from
// whichever thread reads first (Xlib's and GDK's handlers exit with status 1), racing the
// exit status of a program whose tests passed. Its children end with the program instead
// (they are started with PR_SET_PDEATHSIG).
inline XServer& shared_x_server() {
  static XServer& server = *new XServer(
      {.window_manager = true, .width = shared_screen_size().first, .height = shared_screen_size().second});
  return server;
}

}  // namespace quorbit::desktop::testing
