// A private X server for a test: Xvfb on a display number of its own choosing (several
// test programs run at once), optionally with a window manager (openbox) and a
// compositor (xcompmgr). DISPLAY is set for the process while the server lives; the
// children end with the object, in reverse order.
//
// GTK opens its display once per process, so a test program keeps one server for all its
// tests (see shared_x_server()); the compositor may come and go within it.
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorbit::desktop::testing {

class XServer {
 public:
  struct Options {
    std::string screen = "1512x944x24";  // width x height x depth of screen 0
    bool window_manager = false;         // openbox
    bool compositor = false;             // xcompmgr
  };

  XServer() : XServer(Options()) {}
  explicit XServer(Options options) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", options.screen, "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    children_.push_back(pid);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // Without a session bus GIO would autolaunch one tied to this display, which ends the
    // whole process group when the server goes; tests that need a bus bring their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    setenv("GIO_USE_VFS", "local", 0);
    if (options.window_manager) start_window_manager();
    if (options.compositor) start_compositor();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop(*it);
  }

  const std::string& display() const { return display_; }

  void start_window_manager() {
    wm_ = spawn({"openbox", "--sm-disable"});
    children_.push_back(wm_);
    wait_for_owner("WM_S0");
  }
  void start_compositor() {
    compositor_ = spawn({"xcompmgr", "-n"});
    children_.push_back(compositor_);
    wait_for_owner("_NET_WM_CM_S0");
  }
  void stop_compositor() {
    if (compositor_ <= 0) return;
    stop(compositor_);
    std::erase(children_, compositor_);
    compositor_ = 0;
    wait_for_owner("_NET_WM_CM_S0", false);
  }

 private:
  static pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("could not start " + args[0]);
    return pid;
  }
  static void stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // Waits (up to 10 s) until the selection has an owner, or none when owned is false.
  void wait_for_owner(const char* selection, bool owned = true) {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) throw std::runtime_error("no display");
    Atom atom = XInternAtom(d, selection, False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((XGetSelectionOwner(d, atom) != None) != owned && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XCloseDisplay(d);
  }

  std::string display_;
  std::vector<pid_t> children_;  // started in this order, stopped in reverse
  pid_t wm_ = 0;
  pid_t compositor_ = 0;
};

// One server for the whole test program, with a window manager, made on first use.
inline XServer& shared_x_server() {
  static XServer server({.window_manager = true});
  return server;
}

}  // namespace quorbit::desktop::testing
