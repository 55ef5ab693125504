// quorbit-desktop itself under a private X server with a window manager: a second start
// with the same data folder hands over and ends with 0, and the running one maps its
// library window, kept out of the taskbar while "show_in_dock" is off.
//
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/window_shell/gtk/tests/x_server.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the program with the environment given, its error stream into a file.
pid_t start(const std::vector<std::string>& env, const fs::path& errors) {
  std::string program = std::string(QUORBIT_BINARY_DIR) + "/desktop/quorbit-desktop";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{program.data(), nullptr};
  std::vector<std::string> copies(env);
  std::vector<char*> envp;
  for (auto& e : copies) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The top-level client window titled `title`, or 0.
Window find_window(Display* d, Window root, const std::string& title) {
  Window parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

bool has_state(Display* d, Window w, const char* state) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Atom wanted = XInternAtom(d, state, False);
  bool found = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &items,
                         &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

TEST(Program, ASecondStartShowsTheLibraryOfTheRunningOneOutOfTheTaskbar) {
  desktop::testing::XServer x({.window_manager = true});
  auto home = fs::temp_directory_path() / ("quorbit-program-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1, "showInDock": false})";
  std::vector<std::string> env{"HOME=" + home.string(), "DISPLAY=" + x.display(),
                               "XDG_RUNTIME_DIR=" + (home / "run").string(), "QUORBIT_TRACE_LIFECYCLE=1",
                               "PATH=" + std::string(std::getenv("PATH"))};
  auto errors = home / "first.log";
  pid_t first = start(env, errors);
  ASSERT_GT(first, 0);
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (read(errors).find("launch: start the model-server watchdog") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(read(errors).find("launch: start the model-server watchdog"), std::string::npos) << read(errors);

  pid_t second = start(env, home / "second.log");
  int status = -1;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(home / "second.log");

  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  Window library = 0;
  deadline = std::chrono::steady_clock::now() + 30s;
  while (!library && std::chrono::steady_clock::now() < deadline) {
    library = find_window(d, DefaultRootWindow(d), "Quorbit Library");
    if (!library) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(library, 0u) << read(errors);
  XWindowAttributes attributes{};
  deadline = std::chrono::steady_clock::now() + 10s;
  while ((!XGetWindowAttributes(d, library, &attributes) || attributes.map_state != IsViewable ||
          !has_state(d, library, "_NET_WM_STATE_SKIP_TASKBAR")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_TRUE(has_state(d, library, "_NET_WM_STATE_SKIP_TASKBAR"));
  XCloseDisplay(d);

  kill(first, SIGTERM);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(errors);
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
