// A desktop session of the test's own: Xvfb on a free display (-displayfd), a private
// session bus (dbus-daemon, which starts the accessibility bus on demand) and the fake
// GTK program. The environment of this process points at them; everything started is
// ended by process id when the session ends.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "tests/support/x_session.h"

extern char** environ;

namespace quorbit::platform::atspi::testing {

// A child process whose standard output (or another descriptor) is read through a pipe.
class Child {
 public:
  // out_fd: the child's descriptor that writes into the pipe (1 for standard output).
  Child(std::vector<std::string> argv, int out_fd = 1) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], out_fd);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string line() {
    std::string text;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

inline std::string fake_client() {
  return std::string(QUORBIT_BINARY_DIR) + "/tests/fakes/atspi_client/quorbit-fake-atspi-client";
}

// Xvfb and the session bus, started once per process: libatspi keeps its connection to
// the first accessibility bus it met for the life of the process.
class Session {
 public:
  Session() {
    test_support::private_desktop();
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    // The pipe lands on Xvfb's descriptor 3, where -displayfd writes the display number.
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, 3);
    display_ = fmt::format(":{}", xvfb_->line());
    setenv("DISPLAY", display_.c_str(), 1);
    bus_ = std::make_unique<Child>(test_support::session_bus_command());
    address_ = bus_->line();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  static Session& shared() {
    static Session session;
    return session;
  }
  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return address_; }

 private:
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> bus_;
  std::string display_;
  std::string address_;
};

// The fake GTK program, shown in the shared session.
class Program {
 public:
  explicit Program(std::vector<std::string> args = {}) {
    Session::shared();
    std::vector<std::string> argv{fake_client()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<Child>(argv);
    if (child_->line() != "ready") throw std::runtime_error("the fake GTK program did not start");
  }
  pid_t pid() const { return child_->pid(); }

 private:
  std::unique_ptr<Child> child_;
};

// The display's top-level windows through plain Xlib, front to back; window titles from
// _NET_WM_NAME or WM_NAME, processes from _NET_WM_PID.
class XWindows final : public WindowFacts {
 public:
  XWindows() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XWindows() override {
    if (display_) XCloseDisplay(display_);
  }
  std::vector<ScreenWindow> windows() override {
    std::vector<ScreenWindow> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
    for (unsigned i = count; i-- > 0;)
      if (auto w = window(static_cast<std::uint32_t>(children[i])); w && w->pid) out.push_back(*w);
    if (children) XFree(children);
    return out;
  }
  std::optional<ScreenWindow> window(std::uint32_t id) override {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, id, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, id, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    ScreenWindow w{id, cardinal(id, "_NET_WM_PID"),
                   core::geometry::Rect{double(x), double(y), double(attributes.width), double(attributes.height)},
                   text(id, "_NET_WM_NAME"), ""};
    return w;
  }
  std::optional<std::optional<std::string>> application_id(std::int32_t pid) override {
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return std::nullopt;
    return std::optional<std::string>{};
  }

 private:
  std::int32_t cardinal(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::int32_t value = 0;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &n, &after, &data) == Success &&
        data && n == 1)
      value = static_cast<std::int32_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
  }
  std::string text(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data)
      value.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return value;
  }
  Display* display_;
};

}  // namespace quorbit::platform::atspi::testing
