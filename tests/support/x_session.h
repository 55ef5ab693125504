// An X server of the test's own: Xvfb on a free display number (-displayfd), with
// openbox and xcompmgr when asked, and the fake X client that paints the root pattern
// and maps described windows. Everything is ended, by process id, when the test ends.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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

}  // namespace quorbit::test_support
