// Child processes in their own process groups; the contract is in process.h.
#include "core/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/process/install_layout.h"

// Starts child processes in two ways and reads /proc for facts about running ones. spawn returns a
// ManagedChild whose shared State holds the pid, the exit status and the parent's pipe ends; when
// its last owner lets go, the State kills the child's group and reaps it. launch forks a program
// into a session of its own, and a detached thread turns its end into a future. ChildRegistry
// holds weak references to spawned States, so stop can end those still alive and refuse new ones.
// LineReader drains a descriptor on its own thread into a bounded queue.
extern char** environ;

namespace quorbit::core::process {
namespace {

// How a process ended, from waitpid's status.
ExitStatus decode_status(int raw) {
  if (WIFSIGNALED(raw)) return {0, WTERMSIG(raw)};
  return {WEXITSTATUS(raw), 0};
}

}  // namespace

// Owned jointly by the handles to one child. The methods ending in _locked expect the caller to
// hold the mutex; the destructor calls kill_locked without it, because by then no other owner is
// left.
struct ManagedChild::State {
  std::mutex mutex;  // guards every field below
  pid_t pid = -1;
  std::optional<ExitStatus> status;  // set once reaped
  UniqueFd pipes[3];

  ~State() { kill_locked(); }

  // Reaps the leader once it has ended, SIGKILLing its group first: a server behind a
  // supervisor that died (even of SIGKILL) must not live on with nobody to end it. Until
  // the leader is reaped its zombie holds the group's id, so the signal cannot reach an
  // unrelated group that took the number. `options` is WNOHANG or 0.
  std::expected<std::optional<ExitStatus>, std::string> reap_locked(int options) {
    // Once set, the status answers later calls. After reaping, the system may give the pid to an
    // unrelated process, so it must not be waited for or signalled again.
    if (status) return status;
    for (;;) {
      // Zeroed because waitid with WNOHANG also returns 0 while the child is running; si_pid
      // staying 0 is what tells that case from an ended child.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | options) != 0) {
        if (errno == EINTR) continue;
        if (errno == ECHILD) {  // reaped elsewhere: it is gone either way
          status = ExitStatus{0, SIGKILL};
          return status;
        }
        return std::unexpected(std::string(std::strerror(errno)));
      }
      if (info.si_pid == 0) return std::nullopt;  // still running
      ::kill(-pid, SIGKILL);
      int raw = 0;
      while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      status = decode_status(raw);
      return status;
    }
  }
  // Non-blocking exit check.
  std::expected<std::optional<ExitStatus>, std::string> try_wait_locked() { return reap_locked(WNOHANG); }
  ExitStatus wait_locked() {
    auto ended = reap_locked(0);
    if (!ended || !*ended) status = ExitStatus{0, SIGKILL};  // waitid failed: count it as gone
    return *status;
  }
  void kill_locked() {
    // A State whose spawn failed still has pid -1, and its destructor must signal nothing.
    if (pid <= 0) return;
    // If the leader has already ended, this reaps it and kills the rest of its group, and the
    // signals below are skipped.
    auto state = try_wait_locked();
    if (!state || !*state) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    // SIGKILL only starts the end; waiting here leaves no zombie and sets the status, so a second
    // kill finds the work done.
    wait_locked();
  }
};

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it is meant to
  // keep. A negative number means that nothing is held.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// Builds the child's environment: ours with the command's changes applied.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without '=' makes find return npos, so the whole text counts as its name.
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& change : command.env) replaced = replaced || change.first == name;
    if (!replaced) result.emplace_back(text);
  }
  // A change without a value only removes: with LANG set to "C" and FOO given no value, both
  // inherited entries are dropped above and only LANG=C is added here.
  for (const auto& [name, value] : command.env) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

std::string errno_text(int code) { return std::strerror(code); }

// The program's name, then its arguments.
std::vector<std::string> argument_list(const Command& command) {
  std::vector<std::string> out{command.program};
  out.insert(out.end(), command.args.begin(), command.args.end());
  return out;
}

// Strings and the null-terminated list of pointers to them that exec takes.
class ExecStrings {
 public:
  // The pointers lead into the strings' own buffers, so they are collected only after the strings
  // have reached their final place, and text_ must not change afterwards.
  explicit ExecStrings(std::vector<std::string> strings) : text_(std::move(strings)) {
    for (auto& entry : text_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  // A copy's pointers would still lead into the first object's strings, so copying is ruled out;
  // declaring this also leaves the class without a move constructor.
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace

std::filesystem::path supervisor_path() {
  // The environment variable wins over every other place, and its path is not checked here. Set
  // but empty, it counts as unset.
  if (const char* set = std::getenv("QUORBIT_SIDECAR_SUPERVISOR"); set != nullptr && *set != '\0') {
    return set;
  }
  constexpr const char* name = "quorbit-sidecar-supervisor";
  auto program = running_program();
  auto dir = program.parent_path();
  // An installed program takes the supervisor of its own installation, present or not:
  // a missing one is reported when the child is started, never replaced by another.
  if (install_prefix(dir)) return libexec_dir(dir) / name;
  auto beside = dir / name;
  std::error_code error;
  // The error_code overload turns a missing or unreadable path into false, where the other
  // overload could throw.
  if (std::filesystem::is_regular_file(beside, error)) return beside;
#ifdef QUORBIT_SUPERVISOR_BUILD_PATH
  if (in_build_tree(program)) return QUORBIT_SUPERVISOR_BUILD_PATH;
#endif
  return beside;
}

// Puts this process's id first and the wrapped program second, so a caller can append that
// program's own arguments to args.
Command sidecar_command(const std::string& program) {
  Command command;
  command.program = supervisor_path().string();
  command.args = {std::to_string(getpid()), program};
  return command;
}

// Read without the mutex: spawn stores the pid before it makes the ManagedChild, and nothing here
// changes it later. The number stays the same after the child has been reaped.
pid_t ManagedChild::pid() const { return state_->pid; }

void ManagedChild::kill() {
  std::lock_guard lock(state_->mutex);
  state_->kill_locked();
}

std::expected<std::optional<ExitStatus>, std::string> ManagedChild::try_wait() {
  std::lock_guard lock(state_->mutex);
  return state_->try_wait_locked();
}

// Holds the mutex until the child has ended, so other locked calls on the same child wait behind
// it.
ExitStatus ManagedChild::wait() {
  std::lock_guard lock(state_->mutex);
  return state_->wait_locked();
}

// Sends SIGTERM to the leader alone, not to its group, and returns without waiting. The group is
// killed when a later try_wait, wait or kill finds the leader ended.
void ManagedChild::terminate() {
  std::lock_guard lock(state_->mutex);
  auto state = state_->try_wait_locked();
  if (state && *state) return;
  if (state && ::kill(state_->pid, SIGTERM) == 0) return;
  state_->kill_locked();  // could not ask politely: force it
}

// Moves the parent's end out, so the caller now owns and closes it. Only streams set to pipe or
// socket ever had an end stored.
UniqueFd ManagedChild::take_pipe(Stream stream) {
  std::lock_guard lock(state_->mutex);
  return std::move(state_->pipes[static_cast<int>(stream)]);
}

// Collects the stream changes as file actions, starts the program with posix_spawnp as leader of a
// new group, and hands the State over. An early return closes the descriptors made so far through
// their UniqueFd owners.
std::expected<ManagedChild, std::string> spawn(const Command& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct ActionsGuard {
    posix_spawn_file_actions_t* actions;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
  } actions_guard{&actions};

  auto state = std::make_shared<ManagedChild::State>();
  // The parent's copies of the child's ends close when this function returns. If one stayed open,
  // reading the child's output would not reach its end after the child had exited.
  UniqueFd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  // A stream set to inherit matches no branch below and stays as it is in this process.
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == Stdio::null) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (modes[fd] == Stdio::socket) {
      int ends[2];
      // Close-on-exec keeps both ends out of other programs started meanwhile; the copy that dup2
      // makes on the standard descriptor does not carry the flag, so the child keeps that one.
      // Either end can both read and write.
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(errno_text(errno));
      state->pipes[fd] = UniqueFd(ends[0]);
      child_ends[fd] = UniqueFd(ends[1]);
      posix_spawn_file_actions_adddup2(&actions, child_ends[fd].get(), fd);
    } else if (modes[fd] == Stdio::pipe) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
      UniqueFd read_end(ends[0]), write_end(ends[1]);
      // The child reads its stdin and writes the other two, so the parent keeps the opposite end
      // in each case.
      if (fd == 0) {
        state->pipes[fd] = std::move(write_end);
        child_ends[fd] = std::move(read_end);
      } else {
        state->pipes[fd] = std::move(read_end);
        child_ends[fd] = std::move(write_end);
      }
      posix_spawn_file_actions_adddup2(&actions, child_ends[fd].get(), fd);
    }
  }
  if (command.working_dir) {
    posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  struct AttrGuard {
    posix_spawnattr_t* attributes;
    ~AttrGuard() { posix_spawnattr_destroy(attributes); }
  } attr_guard{&attributes};
  // A group of its own, so one SIGKILL reaches the child and everything it starts; an
  // empty signal mask and default SIGPIPE whatever our threads had.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Group 0 means a new group whose id is the child's own pid; the kill calls on -pid depend on
  // that.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // posix_spawn applies only the attributes whose flags are set here, so a new attribute needs its
  // flag as well.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  ExecStrings argv(argument_list(command));
  ExecStrings envp(child_environment(command));

  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  int error = posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.get(), envp.get());
  if (error != 0) return std::unexpected(errno_text(error));
  state->pid = pid;
  return ManagedChild(std::move(state));
}

namespace {

// The files execvp would try for `program`, in its order: the program itself when it
// names a path, else each folder of PATH (an empty entry is the current folder).
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* set = std::getenv("PATH");
  std::string_view path = set != nullptr ? set : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    auto colon = path.find(':');
    std::string_view folder = path.substr(0, colon);
    out.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

// In a launched child whose exec did not happen: sends why to `report` and ends.
[[noreturn]] void fail_launch(int report, int error) {
  // An int is far below the size up to which pipe writes are atomic, so the parent reads the whole
  // number or nothing.
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Between fork and exec: async-signal-safe calls only, no allocation. Ends the process;
// an error number goes to `report` (closed on exec) first.
[[noreturn]] void exec_launched(char* const* candidates, char* const* argv, char* const* envp, const Stdio (&modes)[3],
                                const char* working_dir, int report) {
  ::setsid();
  files::restore_user_file_mask();
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  for (int fd = 0; fd < 3; ++fd) {
    // launch lets only inherit and null through, so a stream that is not null is simply left
    // alone.
    if (modes[fd] != Stdio::null) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0 || ::dup2(null, fd) < 0) fail_launch(report, errno);
    // If this process had the stream closed, open may return that very number; closing it then
    // would undo the redirection.
    if (null != fd) ::close(null);
  }
  if (working_dir != nullptr && ::chdir(working_dir) != 0) fail_launch(report, errno);
  // The error reported if the list held no candidate at all.
  int error = ENOENT;
  bool denied = false;
  for (char* const* candidate = candidates; *candidate != nullptr; ++candidate) {
    ::execve(*candidate, argv, envp);
    error = errno;
    if (error == EACCES) denied = true;
    // As execvp: a folder without the program, or one we may not search, is passed over.
    if (error != ENOENT && error != ENOTDIR && error != EACCES) break;
  }
  // A refusal in one folder outweighs a plain absence in a later one: EACCES from the first and
  // ENOENT from the last are reported as EACCES.
  fail_launch(report, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

}  // namespace

// Returns only once the program has been executed or has failed to, so a missing program is an
// error here and not an exit status later. The caller gets a future of the end but no handle to
// stop the program.
std::expected<std::shared_future<ExitStatus>, LaunchError> launch(const Command& command) {
  auto refuse = [](int error) { return std::unexpected(LaunchError{error, errno_text(error)}); };
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  // A future has no place to hand back the parent's end of a pipe or socket, so those modes are
  // refused before anything is started.
  for (Stdio mode : modes)
    if (mode != Stdio::inherit && mode != Stdio::null) return refuse(EINVAL);
  if (command.program.empty()) return refuse(ENOENT);

  // Everything the child needs is made here: after fork it may not allocate.
  ExecStrings candidates(program_candidates(command.program));
  ExecStrings argv(argument_list(command));
  ExecStrings envp(child_environment(command));
  const char* working_dir = command.working_dir ? command.working_dir->c_str() : nullptr;

  int report[2];
  // Close-on-exec makes this pipe the signal: a successful exec closes the child's end and the
  // read below returns 0.
  if (pipe2(report, O_CLOEXEC) != 0) return refuse(errno);
  UniqueFd read_end(report[0]), write_end(report[1]);
  pid_t pid = ::fork();
  if (pid < 0) return refuse(errno);
  // Does not return in the child, so none of the code below runs twice.
  if (pid == 0) exec_launched(candidates.get(), argv.get(), envp.get(), modes, working_dir, write_end.get());
  // The parent must drop its own write end first, or the read below would never see the pipe
  // close.
  write_end = UniqueFd();

  // The pipe closes without a word when exec succeeded; otherwise the child sends why.
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    // The child has ended or is about to, and no thread has been started to wait for it, so it is
    // reaped here.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return refuse(error);
  }

  // A promise cannot be copied and a plain lambda cannot change what it captures by value; the
  // shared pointer gets round both and keeps the promise alive in the detached thread.
  auto ended = std::make_shared<std::promise<ExitStatus>>();
  std::shared_future<ExitStatus> status = ended->get_future().share();
  std::thread([pid, ended] {
    int raw = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    ended->set_value(reaped == pid ? decode_status(raw) : ExitStatus{0, SIGKILL});  // reaped elsewhere: gone
  }).detach();
  return status;
}

std::expected<ManagedChild, std::string> ChildRegistry::spawn(const Command& command) {
  // Held across the start and the tracking, so stop cannot run between them and miss a new child.
  std::lock_guard lock(mutex_);
  if (closed_) return std::unexpected(std::string("The application is shutting down."));
  auto child = process::spawn(command);
  if (!child) return child;
  // Drops entries whose State is gone, so the list does not grow with each child ever started.
  std::erase_if(children_, [](const auto& weak) { return weak.expired(); });
  // The registry does not keep the child alive: dropping the last ManagedChild still kills it.
  children_.push_back(child->state_);
  return child;
}

// Returns after each child still held has been killed and reaped. A spawn waiting on the mutex
// meanwhile finds closed_ set and is refused.
void ChildRegistry::stop() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  auto children = std::exchange(children_, {});
  for (auto& weak : children) {
    if (auto state = weak.lock()) {
      // Declared after state, so it unlocks before state is released; if this is the last owner,
      // the mutex is destroyed with it.
      std::lock_guard child_lock(state->mutex);
      state->kill_locked();
    }
  }
}

bool ChildRegistry::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Counts States still held, which includes a child that has ended while its ManagedChild lives on.
std::size_t ChildRegistry::tracked() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& weak : children_) count += weak.expired() ? 0 : 1;
  return count;
}

// Shared by the LineReader and its detached thread, so either may finish first without leaving the
// other a dangling reference.
struct LineReader::Channel {
  std::mutex mutex;  // guards the fields below
  std::condition_variable ended_signal;
  std::deque<std::string> lines;
  std::size_t capacity = 0;
  bool ended = false;
  bool receiver_gone = false;

  void offer(const std::string& line) {
    std::lock_guard lock(mutex);
    // When the queue is full the newest line is dropped, not the oldest. The thread goes on
    // reading regardless, so the writer does not block on a full pipe.
    if (receiver_gone || lines.size() >= capacity) return;
    lines.push_back(replace_invalid_utf8(line));
  }
};

LineReader::LineReader(UniqueFd fd, std::size_t capacity) : channel_(std::make_shared<Channel>()) {
  channel_->capacity = capacity;
  // With nothing to read no thread is started, and ended must be set here or wait_for_end would
  // block for good.
  if (!fd) {
    channel_->ended = true;
    return;
  }
  // The thread owns the descriptor and runs until the end of the stream or a read error.
  std::thread([channel = channel_, fd = std::move(fd)] {
    constexpr std::size_t max_line = 64 * 1024;  // a longer line is cut into pieces
    char buffer[8192];
    std::string line;
    for (;;) {
      ssize_t n = read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          channel->offer(std::exchange(line, {}));
        } else {
          line.push_back(buffer[i]);
          // A line of 100000 bytes arrives as a piece of 65536 and one of 34464. A cut may fall
          // inside a UTF-8 character, whose halves are then replaced separately.
          if (line.size() >= max_line) channel->offer(std::exchange(line, {}));
        }
      }
    }
    // A last line without a newline is queued before ended is set, so a take after wait_for_end
    // includes it.
    if (!line.empty()) channel->offer(line);
    std::lock_guard lock(channel->mutex);
    channel->ended = true;
    channel->ended_signal.notify_all();
  }).detach();
}

// Does not wait for the thread, which could still be blocked in read; it goes on draining the
// stream, and offer discards what comes.
LineReader::~LineReader() {
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->lines.clear();
}

// Never waits for input: it empties the queue and returns what has arrived so far, possibly
// nothing.
std::vector<std::string> LineReader::take() {
  std::lock_guard lock(channel_->mutex);
  std::vector<std::string> result(std::make_move_iterator(channel_->lines.begin()),
                                  std::make_move_iterator(channel_->lines.end()));
  channel_->lines.clear();
  return result;
}

void LineReader::wait_for_end() {
  std::unique_lock lock(channel_->mutex);
  channel_->ended_signal.wait(lock, [&] { return channel_->ended; });
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    // The bounds for the second byte. Narrowing them after certain lead bytes rejects overlong
    // forms, surrogates and values above U+10FFFF; later bytes use the full 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // A len of 0 marks a byte that cannot start a character; a sequence cut off by the end of the
    // text is invalid too.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      unsigned char b = p[i + k];
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      valid = b >= min && b <= max;
    }
    if (valid) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skip the lead byte and the continuation bytes that were valid after it.
      std::size_t skip = 1;
      // For E2 82 41 the skip grows to 2 and stops at 41, giving one replacement character and
      // then "A". For C0 80 len is 0 each time, giving two replacements.
      while (len > 1 && i + skip < n && skip < len) {
        unsigned char b = p[i + skip];
        unsigned char min = skip == 1 ? lo : 0x80, max = skip == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
        ++skip;
      }
      i += skip;
    }
  }
  return out;
}

std::string proc_text(std::string_view pid, std::string_view name) {
  // A process may vanish at any moment, so a failed read becomes empty text, which the callers
  // treat as no such process.
  return files::read_file(fmt::format("/proc/{}/{}", pid, name), std::size_t{1} << 20).value_or("");
}

namespace {

// Inodes of TCP sockets listening on 127.0.0.1:port (and on the IPv4 wildcard).
std::vector<std::string> listening_inodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // header
  const std::string loopback = fmt::format("0100007F:{:04X}", port);
  const std::string any = fmt::format("00000000:{:04X}", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode;
    if (state == "0A" && (local == loopback || local == any)) inodes.push_back(inode);
  }
  return inodes;
}

// The process group of a live process; -1 for a zombie or a process that is gone.
pid_t process_group_of(const std::string& pid) {
  std::string text = proc_text(pid, "stat");
  // The program name stands in parentheses and may itself hold spaces or ")", so the fields are
  // counted from the last one: "42 (a) b) S 1 42" leaves "S 1 42".
  auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return -1;
  std::istringstream rest(text.substr(close_paren + 2));
  std::string state;
  pid_t parent = 0, group = -1;
  rest >> state >> parent >> group;
  return state == "Z" || state == "X" ? -1 : group;
}

template <class Visit>
void for_each_process(Visit visit) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) visit(name);
  }
}

bool holds_socket(const std::string& pid, const std::vector<std::string>& inodes) {
  std::error_code error;
  std::filesystem::directory_iterator fds("/proc/" + pid + "/fd", error);
  // The folder is unreadable for processes of other users and for ones just gone; both count as
  // not holding the socket.
  if (error) return false;
  for (const auto& entry : fds) {
    auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error) continue;
    for (const auto& inode : inodes) {
      if (target.string() == "socket:[" + inode + "]") return true;
    }
  }
  return false;
}

}  // namespace

bool group_listens_on(pid_t pgid, std::uint16_t port) {
  auto inodes = listening_inodes(port);
  if (inodes.empty()) return false;
  bool found = false;
  // The group is compared first, so the descriptors of unrelated processes are not walked.
  for_each_process(
      [&](const std::string& pid) { found = found || (process_group_of(pid) == pgid && holds_socket(pid, inodes)); });
  return found;
}

// A snapshot: processes may join or leave the group during the walk. Zombies are left out, because
// process_group_of gives -1 for them.
std::vector<pid_t> group_members(pid_t pgid) {
  std::vector<pid_t> members;
  for_each_process([&](const std::string& pid) {
    if (process_group_of(pid) == pgid) members.push_back(static_cast<pid_t>(std::stol(pid)));
  });
  return members;
}

// The start time is in clock ticks since boot. Together with the pid it tells a process from a
// later one that was given the same number.
std::optional<std::uint64_t> start_ticks(pid_t pid) {
  std::string text = proc_text(std::to_string(pid), "stat");
  auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 >= text.size()) return std::nullopt;
  // After the name: the state is the 3rd field, the start time the 22nd.
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  // The loop ends with the 22nd field still in field, and the conversion below uses that.
  for (int index = 3; index <= 22; ++index) {
    if (!(rest >> field)) return std::nullopt;
    if (index == 3 && (field == "Z" || field == "X")) return std::nullopt;
  }
  try {
    return std::stoull(field);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool folder_in_use(const std::filesystem::path& folder) {
  const std::string inside = folder.lexically_normal().string();
  bool used = false;
  for_each_process([&](const std::string& pid) {
    if (used) return;
    std::error_code error;
    std::string cwd = std::filesystem::read_symlink("/proc/" + pid + "/cwd", error).string();
    // The added slash keeps the match to whole names: /tmp/work covers /tmp/work/a but not
    // /tmp/workshop. A process whose working folder cannot be read counts as not using it.
    used = !error && (cwd == inside || cwd.starts_with(inside + "/"));
  });
  return used;
}

unsigned allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors the calling thread may run on, so a limit to 2 of 16 gives 2. The
  // fallback may report 0 for unknown, hence the minimum of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace quorbit::core::process
