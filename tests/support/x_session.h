// The X test harness: an X server of the test's own (Xvfb on a free display number,
// -displayfd), with openbox and xcompmgr when asked; the same server as the process's
// display, for GTK and Xlib, and the one such server a test program shares; the fake X
// client that paints the root pattern and maps described windows; a window of "our own"
// for the code under test to hide or find; and the probes for grabs and for
// shared-memory segments left behind. Every process started is ended, by process id,
// when the test ends (or with the test process, should it crash).
//
//   | piece             | what a test gets                                            |
//   |-------------------|-------------------------------------------------------------|
//   | XSession          | a private server (DISPLAY untouched), with its name()       |
//   | XServer           | a private server that DISPLAY names while it lives          |
//   | shared_x_server() | one XServer with a window manager for the whole program     |
//   | FakeXClient       | tests/fakes/x11_client's windows by the names given         |
//   | OwnWindow         | a solid magenta window on a connection of the test's        |
//   | pointer_grabbed,  | whether another client holds the pointer or the keyboard    |
//   | keyboard_grabbed  |                                                             |
//   | our_shm_segments  | this process's shared-memory segments that would outlive it |
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/private_desktop.h"
#include "tests/support/wait.h"

extern char** environ;

namespace quorbit::test_support {

// A child process with optional pipes to its standard input and output.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& display, bool pipes = false) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The child ends with the test process, even when the test crashes.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (pipes) {
        dup2(in[0], 0);
        dup2(out[1], 1);
      }
      execvpe(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (pipes) {
      close(in[0]);
      close(out[1]);
      input_ = in[1];
      output_ = out[0];
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Writes a line (and its line feed) to the child's input; false when it cannot.
  bool write_line(std::string_view text) {
    std::string line = std::string(text) + "\n";
    return input_ >= 0 && ::write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  // Reads one line of the child's output; false at its end.
  bool read_line(std::string& line) {
    line.clear();
    char ch;
    while (::read(output_, &ch, 1) == 1) {
      if (ch == '\n') return true;
      line.push_back(ch);
    }
    return !line.empty();
  }
  void stop() {
    if (input_ >= 0) close(input_), input_ = -1;
    if (pid_ > 0) {
      // A server asked to end finishes what it is doing first; one that has not ended
      // within ten seconds (an Xvfb caught writing to a client that no longer reads) is
      // killed, so a test never hangs in its teardown.
      kill(pid_, SIGTERM);
      int status = 0;
      if (!wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "%d did not end when asked; killed\n", int(pid_));
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (output_ >= 0) close(output_), output_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

struct XSessionOptions {
  unsigned width = 1280;
  unsigned height = 800;
  bool window_manager = false;  // openbox
  bool compositor = false;      // xcompmgr
};

// Whether some client of the display holds the pointer (a selection overlay does while
// it is up): a grab of our own is refused then.
inline bool pointer_grabbed(const std::string& display) {
  Display* probe = XOpenDisplay(display.c_str());
  if (probe == nullptr) return false;
  int status =
      XGrabPointer(probe, DefaultRootWindow(probe), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (status == GrabSuccess) XUngrabPointer(probe, CurrentTime);
  XCloseDisplay(probe);
  return status == AlreadyGrabbed;
}

// Whether some client of the display holds the keyboard (a picker does while it is up).
inline bool keyboard_grabbed(const std::string& display) {
  Display* probe = XOpenDisplay(display.c_str());
  if (probe == nullptr) return false;
  int status = XGrabKeyboard(probe, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) XUngrabKeyboard(probe, CurrentTime);
  XCloseDisplay(probe);
  return status == AlreadyGrabbed;
}

class XSession {
 public:
  explicit XSession(XSessionOptions options = {}) {
    private_desktop();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Xvfb writes its display number to the inherited descriptor.
    int fd = fcntl(fds[1], F_DUPFD, 100);
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", screen, "-nolisten", "tcp",
                                 "+extension", "Composite", "+extension", "DAMAGE", "-noreset"},
        "");
    close(fd);
    close(fds[1]);
    std::string number;
    char ch;
    while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    if (options.window_manager) start_window_manager();
    if (options.compositor) start_compositor();
  }

  const std::string& name() const { return name_; }
  // The X server's process, for a benchmark that reads the server's CPU time.
  pid_t server_pid() const { return server_->pid(); }

  void start_window_manager() {
    wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, name_);
    wait_for_selection("WM_S0");
    wait_for_frames();
  }
  void start_compositor() {
    compositor_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr", "-n"}, name_);
    wait_for_selection("_NET_WM_CM_S0");
  }
  void stop_compositor() {
    if (!compositor_) return;
    compositor_.reset();
    wait_for_selection("_NET_WM_CM_S0", false);
  }
  // Runs a program against this display and waits for it.
  int run(std::vector<std::string> argv) {
    Child child(std::move(argv), name_);
    int status = 0;
    if (child.pid() > 0) waitpid(child.pid(), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Waits (up to 10 s) until the selection has an owner, or none when owned is false.
  void wait_for_selection(const char* selection, bool owned = true) {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return;
    Atom a = XInternAtom(d, selection, False);
    wait_until([&] { return (XGetSelectionOwner(d, a) != None) == owned; });
    XCloseDisplay(d);
  }
  // Openbox owns WM_S0 and redirects map requests a while before it is ready, and a
  // window mapped in between may stay unmapped for good. A probe window is mapped again
  // until openbox frames it; after that every new window is managed.
  void wait_for_frames() {
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return;
    const Window root = DefaultRootWindow(d);
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    auto framed = [&] {
      Window r = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d, probe, &r, &parent, &children, &count)) return false;
      if (children) XFree(children);
      return parent != root;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      XMapWindow(d, probe);
      XSync(d, False);
      if (wait_until(framed, std::chrono::milliseconds(500))) break;
      XUnmapWindow(d, probe);
      XSync(d, False);
    } while (std::chrono::steady_clock::now() < end);
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
  }
  std::string name_;
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> wm_;
  std::unique_ptr<Child> compositor_;
};

// The fake client of tests/fakes/x11_client; windows by the names their specs gave.
class FakeXClient {
 public:
  FakeXClient(const XSession& session, std::vector<std::string> args) {
    args.insert(args.begin(), QUORBIT_BINARY_DIR "/tests/fakes/x11_client/quorbit-fake-x11-client");
    child_ = std::make_unique<Child>(std::move(args), session.name(), true);
    std::string line;
    while (child_->read_line(line) && line != "ready") {
      char name[128];
      unsigned long id = 0;
      if (std::sscanf(line.c_str(), "window %127s %lx", name, &id) == 2) windows_[name] = id;
    }
  }
  Window window(const std::string& name) const { return windows_.at(name); }
  pid_t pid() const { return child_->pid(); }

 private:
  std::unique_ptr<Child> child_;
  std::map<std::string, Window> windows_;
};

// A private X server that is also the process's display: DISPLAY names it while it
// lives, so GTK and Xlib find it.
//
// GTK opens its display once per process, so a test program keeps one server for all its
// tests (see shared_x_server()); the compositor may come and go within it.
class XServer : public XSession {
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

// A window of "our own" (the test stands in for the window shell): a solid magenta
// window on a connection of the test's, override-redirect unless `managed`.
class OwnWindow {
 public:
  OwnWindow(const std::string& display, int x, int y, unsigned w, unsigned h, bool managed = false) {
    d_ = XOpenDisplay(display.c_str());
    XSetWindowAttributes a{};
    a.background_pixel = 0xFF00FF;
    a.override_redirect = !managed;
    id_ = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWOverrideRedirect, &a);
    XSizeHints hints{};
    hints.flags = USPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d_, id_, &hints);
    XMapRaised(d_, id_);
    XSync(d_, False);
    wait_until([&] { return viewable(); });
  }
  ~OwnWindow() { XCloseDisplay(d_); }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  Window id() const { return id_; }
  bool viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, id_, &a) && a.map_state == IsViewable;
  }
  // The window's origin in root pixels.
  std::pair<int, int> origin() {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, id_, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y};
  }

 private:
  Display* d_ = nullptr;
  Window id_ = 0;
};

// Shared-memory segments this process made that would outlive it: those not yet marked
// for removal (a segment marked so goes with its last detach; GDK's drawing keeps such a
// pool while its display is open).
inline int our_shm_segments() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, shmid, size, cpid;
    std::string perms;
    constexpr long marked_for_removal = 01000;  // SHM_DEST
    if (fields >> key >> shmid >> perms >> size >> cpid && cpid == getpid() &&
        !(std::stol(perms, nullptr, 8) & marked_for_removal))
      ++count;
  }
  return count;
}

}  // namespace quorbit::test_support
