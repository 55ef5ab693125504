// Child processes that must never outlive the application: how to start one (in a
// process group of its own, optionally behind quorbit-sidecar-supervisor), the owning
// handle that kills it when dropped, the registry that kills every child still running
// when the application stops, and a bounded reader of a child's error stream. And the
// one way to start a program that is the user's rather than ours (launch).
//
// Typical use (a server the application talks to):
//
//   process::ChildRegistry registry;                       // one per application
//   auto command = process::sidecar_command("/path/llama-server");
//   command.args = {"--port", "8765"};
//   command.stderr_mode = process::Stdio::pipe;
//   auto child = registry.spawn(command);                  // std::expected<ManagedChild, std::string>
//   process::LineReader lines(child->take_pipe(process::Stream::err), 128);
//   ...
//   child->terminate();                                    // SIGTERM; the supervisor then SIGKILLs the program
//   registry.stop();                                       // at exit: SIGKILL to every tracked group
//
// Why the supervisor: a child started directly survives an application killed with
// SIGKILL. quorbit-sidecar-supervisor watches the application's pid and kills its
// program when the application is gone (see helpers/sidecar-supervisor/main.cpp).
//
// Threading: ManagedChild and ChildRegistry are thread-safe; each child has its own
// mutex, the registry's mutex guards only its list (registry before child, never the
// other way). LineReader owns one reader thread that shares only the line channel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::core::process {

// What a child's standard stream is connected to.
enum class Stdio {
  inherit,  // the application's own stream
  null,     // /dev/null
  pipe,     // a pipe whose other end the caller takes with take_pipe
  socket,   // one end of a Unix-domain stream socket pair; the caller takes the other with
            // take_pipe (writes to it can use MSG_NOSIGNAL, unlike a pipe's)
};

enum class Stream { in = 0, out = 1, err = 2 };

// A process to start. The program is looked up along PATH when it has no slash.
struct Command {
  std::string program;
  std::vector<std::string> args;  // after the program name (argv[1...])
  Stdio stdin_mode = Stdio::null;
  Stdio stdout_mode = Stdio::null;
  Stdio stderr_mode = Stdio::inherit;
  std::optional<std::filesystem::path> working_dir;  // absent: the application's
  // Changes to the application's environment: a value sets the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// The supervisor program: $QUORBIT_SIDECAR_SUPERVISOR when set; for an installed
// program, its installation's libexec/quorbit copy (install_layout.h); else the one
// beside the running executable; else, only for a program inside the build tree, the
// one of this build.
std::filesystem::path supervisor_path();

// A command, not yet started, that runs `program` behind the supervisor with this
// process's pid; append the program's own arguments to `args`. A missing supervisor
// only shows when the command is started.
Command sidecar_command(const std::string& program);

// How a process ended.
struct ExitStatus {
  int code = 0;    // exit status when exited by itself
  int signal = 0;  // the signal that ended it, 0 when it exited
  // 128 + signal for a signal, else the code (the shell's convention).
  int shell_code() const { return signal != 0 ? 128 + signal : code; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The owning handle of one started process, the leader of its own process group (its
// pid is the group id). Copies share the process; when the last copy is dropped the
// process group is killed with SIGKILL and the process reaped, so no child is left
// behind by an owner that forgets it. Whenever the leader is found to have ended
// (try_wait, wait), whatever still runs in its group is killed before it is reaped: a
// supervisor that died leaves no program of ours behind. Thread-safe.
class ManagedChild {
 public:
  pid_t pid() const;
  // SIGKILL to the whole group unless the process has already exited, then reap it.
  // Errors are absorbed.
  void kill();
  // The exit status when the process has ended, nullopt while it runs; never blocks.
  std::expected<std::optional<ExitStatus>, std::string> try_wait();
  // Blocks until the process ends.
  ExitStatus wait();
  // SIGTERM to the process unless it has ended; never waits. On a signal error the
  // group is killed and reaped at once.
  void terminate();
  // The parent's end of a piped stream (invalid when not piped or already taken).
  UniqueFd take_pipe(Stream stream);

  struct State;  // shared with the registry, which keeps it weakly

 private:
  friend class ChildRegistry;
  friend std::expected<ManagedChild, std::string> spawn(const Command&);
  explicit ManagedChild(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts `command` as leader of a new process group. Error: the system's reason, e.g.
// "No such file or directory".
[[nodiscard]] std::expected<ManagedChild, std::string> spawn(const Command& command);

// Why a program could not be started: the errno (ENOENT for a program that is not
// there, EACCES for one that may not be run) and the system's text for it.
struct LaunchError {
  int error = 0;
  std::string message;
};

// Starts a program the user owns once it runs (a file opener, a settings panel, a mail
// client), unlike the children above: in a session of its own with the user's
// file-creation mask (files.h), never killed by us, reaped by a thread of its own
// whenever it ends, so it leaves no zombie and outlives the application. Its streams
// take Stdio::inherit or Stdio::null only. The future holds how it ended; dropping it
// changes nothing. Error: the program could not be executed (the folder could not be
// entered, the program is missing or not executable).
[[nodiscard]] std::expected<std::shared_future<ExitStatus>, LaunchError> launch(const Command& command);

// Tracks started children weakly so that stop() can kill every one still running, and
// refuses new ones afterwards. Thread-safe.
class ChildRegistry {
 public:
  // Error "The application is shutting down." after stop(); otherwise spawn's error.
  [[nodiscard]] std::expected<ManagedChild, std::string> spawn(const Command& command);
  // Kills every tracked process group that still has an owner, reaps the leaders and
  // closes the registry for good.
  void stop();
  bool closed() const;
  std::size_t tracked() const;  // children whose handles are still held (for tests)

 private:
  mutable std::mutex mutex_;  // guards both fields
  std::vector<std::weak_ptr<ManagedChild::State>> children_;
  bool closed_ = false;
};

// Reads a stream line by line on its own thread into a bounded channel. A line that
// does not fit (capacity lines pending) is dropped, so a chatty child is never slowed
// down. Bytes that are not UTF-8 are replaced with U+FFFD and reading goes on: closing
// the pipe on such a line would kill a server writing to it with SIGPIPE. The thread
// ends at the end of the stream or a read error and closes the descriptor.
class LineReader {
 public:
  LineReader(UniqueFd fd, std::size_t capacity);
  ~LineReader();  // detaches; later lines are discarded
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Every line waiting, in arrival order, without blocking.
  std::vector<std::string> take();
  // Blocks until the stream has ended (for tests and short-lived helpers).
  void wait_for_end();

  struct Channel;

 private:
  std::shared_ptr<Channel> channel_;
};

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// True when a process of the process group `pgid` holds the TCP socket listening on
// 127.0.0.1:port (read from /proc). Used to make sure the program answering on a port
// we chose is ours, not one that took the port between our check and its bind.
bool group_listens_on(pid_t pgid, std::uint16_t port);

// The live processes of a process group (zombies left out), read from /proc.
std::vector<pid_t> group_members(pid_t pgid);

// The text of /proc/<pid>/<name>, or "" when it cannot be read. A process may end while
// its file is read; that reads as "" instead of failing.
std::string proc_text(std::string_view pid, std::string_view name);

// When a process started, in clock ticks after boot (the 22nd field of its
// /proc/<pid>/stat); nullopt when it has ended. With its pid this names one process for
// good, where a pid alone comes back for another process once it is reused.
std::optional<std::uint64_t> start_ticks(pid_t pid);

// Whether a live process that this account may look at has its working folder at
// `folder` or below it.
bool folder_in_use(const std::filesystem::path& folder);

// The CPUs the calling thread may run on (its affinity, which the children it starts
// inherit); the machine's count when that cannot be read. At least 1.
unsigned allowed_cpus();

}  // namespace quorbit::core::process
