// quorbit-desktop as a test starts it: the environment given whole (with the test
// process's private data, configuration and runtime folders where it names none),
// standard output and the error stream into files. The program never outlives its test: the destructor ends
// it (SIGTERM, then SIGKILL after ten seconds) and reaps it, so a failed assertion that
// leaves the test early still ends it; and a test process that dies (a crash, ctest's
// time-out) takes it along through the parent-death signal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/private_desktop.h"

namespace quorbit::test_support {

// A shortcut binding as settings.json stores it: the bytes of its compact JSON, e.g.
// stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})").
inline std::string stored_binding(const std::string& binding) {
  std::string out;
  for (unsigned char c : binding) {
    out += out.empty() ? '[' : ',';
    out += std::to_string(unsigned(c));
  }
  return out + "]";
}

class Program {
 public:
  struct Options {
    std::vector<std::string> env;                // the program's whole environment
    std::filesystem::path errors;                // its error stream
    std::vector<std::string> args{};             // after the program's name
    bool append = true;                          // add to `errors` (and `output`) instead of truncating
    std::filesystem::path output = "/dev/null";  // its standard output
  };

  explicit Program(Options options) {
    // The machine's desktop files, settings and running session stay out of sight: the
    // test process's private folders, unless the test gives its own (private_desktop.h).
    for (auto& variable : private_desktop().environment()) {
      const auto name = variable.substr(0, variable.find('=') + 1);
      if (std::none_of(options.env.begin(), options.env.end(), [&](const auto& e) { return e.starts_with(name); }))
        options.env.push_back(std::move(variable));
    }
    std::string program = std::string(QUORBIT_BINARY_DIR) + "/desktop/quorbit-desktop";
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : options.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
    int err = ::open(options.errors.c_str(), mode, 0600);
    int out = ::open(options.output.c_str(), mode, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) _exit(127);  // the test ended before the signal was set
      if (out >= 0) ::dup2(out, 1);
      if (err >= 0) ::dup2(err, 2);
      ::execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (err >= 0) ::close(err);
    if (out >= 0) ::close(out);
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Waits for the program to end by itself; its wait status, or nothing after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (pid_ <= 0) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = status;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }

  // Asks the program to end (SIGTERM) and waits; SIGKILL when it has not ended after ten
  // seconds. Its wait status.
  std::optional<int> stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    if (auto status = wait(std::chrono::seconds(10))) return status;
    ::kill(pid_, SIGKILL);
    return wait(std::chrono::seconds(10));
  }

  // Whether a wait status is a normal exit with status 0.
  static bool exited_cleanly(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;  // once reaped
};

// A temporary home for one run of the program on a display: its settings.json, a private
// runtime folder, the error log and the environment (no session bus unless one is given;
// the test process's private data and configuration folders), removed again at the end.
class ProgramHome {
 public:
  ProgramHome(const std::string& name, const std::string& settings_json)
      : home_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ / ".config" / "quorbit");
    std::filesystem::create_directories(home_ / "run");
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    std::ofstream(home_ / ".config" / "quorbit" / "settings.json") << settings_json;
  }
  ~ProgramHome() {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& path() const { return home_; }
  std::filesystem::path errors() const { return home_ / "errors.log"; }
  std::filesystem::path library() const { return home_ / ".local" / "share" / "quorbit" / "Library"; }
  std::string log() const { return read_file(errors()); }

  // A variable in `extra_env` replaces the one of the same name (e.g. a session bus's
  // address for DBUS_SESSION_BUS_ADDRESS). The program adds to the error log, so a second
  // start from the same home keeps what the first one wrote; `launched` reads only what
  // was written after these options were made.
  Program::Options options(const std::string& display, std::vector<std::string> extra_env = {}) const {
    launch_log_start_ = log().size();
    std::vector<std::string> env{"HOME=" + home_.string(),
                                 "DISPLAY=" + display,
                                 "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                 "QUORBIT_TRACE_LIFECYCLE=1",
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                 "PATH=" + std::string(std::getenv("PATH"))};
    // Under the sanitizers the program reports as the test process was told to (stack
    // traces, leak checks): their options pass through.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (const auto& extra : extra_env) {
      const auto name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return {.env = std::move(env), .errors = errors()};
  }

  // Whether the launch started with the last options made has got through its last step
  // within `limit`.
  bool launched(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (log().find("launch: start the model-server watchdog", launch_log_start_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // The processes that run with this home (the program and anything it started that
  // kept its environment), by process id.
  std::vector<pid_t> processes() const {
    const std::string wanted = "HOME=" + home_.string();
    std::vector<pid_t> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string environment = read_file(it->path() / "environ");
      for (std::size_t at = 0; at < environment.size();) {
        const auto next = environment.find('\0', at);
        if (environment.compare(at, next - at, wanted) == 0) out.push_back(pid_t(std::stol(name)));
        if (next == std::string::npos) break;
        at = next + 1;
      }
    }
    return out;
  }

  // How many files with this extension lie under a folder of the library.
  std::size_t library_files(const std::string& folder, const std::string& extension) const {
    std::size_t n = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(library() / folder, ec), end; !ec && it != end;
         it.increment(ec))
      n += it->path().extension() == extension;
    return n;
  }

 private:
  std::filesystem::path home_;
  mutable std::size_t launch_log_start_ = 0;  // the error log's size when the last options were made
};

}  // namespace quorbit::test_support
