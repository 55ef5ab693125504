// quorbit-sidecar-supervisor: stands between the application and a child program that
// must never outlive it (the local model server, the speech server, helpers).
//
//   quorbit-sidecar-supervisor <parent pid> <program> [arguments...]
//
// It starts the program with its own standard streams, environment, working folder and
// process group, then waits. When the program ends, the supervisor exits with the
// program's status (128 + n when signal n ended it). When the parent process goes away
// (even killed with SIGKILL), or the supervisor receives SIGTERM, SIGINT or SIGHUP, it
// sends SIGKILL to the program, reaps it and exits with 1.
//
// Exit status: 2 for a wrong command line (fewer than two words, a parent id that is
// not all decimal digits, below 2 or not the actual parent), nothing started; 1 when
// the watch cannot be set up ("Quorbit supervisor: ..." on standard error), the spawn
// fails ("Quorbit supervisor: spawn: <reason>") or the child was killed by us.
//
// Linux watch: a pidfd of the parent (readable once the whole parent process has
// exited) and a signalfd for SIGCHLD/SIGTERM/SIGINT/SIGHUP, waited on with poll. We do
// not ask for PR_SET_PDEATHSIG on ourselves: it fires when the parent *thread* that
// spawned us ends, and the application spawns from pool threads that come and go. Where
// pidfd_open is missing (kernels before 5.3) the parent id is checked every 100 ms.
//
// The program we start does get PR_SET_PDEATHSIG (SIGKILL), set between fork and exec:
// we have a single thread, so it fires exactly when we end, and a supervisor killed with
// SIGKILL (which no watch of ours can answer) still takes its program along at once.
// posix_spawn cannot set it, hence fork and exec, with the exec's error sent back through
// a close-on-exec pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

[[noreturn]] void kill_and_reap(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(1);
}

int exit_code_of(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool parse_pid(const char* text, pid_t* out) {
  if (text[0] < '0' || text[0] > '9') return false;  // no sign, no blank, not empty
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 2 || value > 0x7fffffff) return false;
  *out = static_cast<pid_t>(value);
  return true;
}

// Starts the program with the given signal mask and the parent-death signal; its pid, or
// -1 with errno set to why it could not start.
pid_t start(char** program_argv, const sigset_t& mask) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t self = getpid();
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    int error = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
      error = errno;
    } else if (getppid() != self) {
      _exit(127);  // we ended before the signal was in place: nobody waits for this child
    } else {
      sigprocmask(SIG_SETMASK, &mask, nullptr);
      execvp(program_argv[0], program_argv);
      error = errno;
    }
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  int saved = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    errno = saved;
    return -1;
  }
  int error = 0;
  ssize_t n = 0;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n <= 0) return child;  // the exec closed the pipe: the program runs
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  errno = error;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t parent = 0;
  if (argc < 3 || !parse_pid(argv[1], &parent) || parent != getppid()) return 2;

  // Block the four signals and read them from a descriptor: nothing is lost between
  // the checks and the wait, and a stop signal cannot end us before we kill the child.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&watched, sig);
  sigset_t previous;
  if (sigprocmask(SIG_BLOCK, &watched, &previous) != 0) return 1;
  int signals = signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) {
    std::perror("Quorbit supervisor: signalfd");
    return 1;
  }
  int parent_fd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
  if (parent_fd < 0 && errno != ENOSYS) {
    std::perror("Quorbit supervisor: pidfd_open");
    return 1;
  }
  if (parent_fd >= 0) fcntl(parent_fd, F_SETFD, FD_CLOEXEC);
  // The parent may have ended before the watch was in place; we then belong to another.
  if (getppid() != parent) return 1;

  pid_t child = start(argv + 2, previous);
  if (child < 0) {
    std::perror("Quorbit supervisor: spawn");
    return 1;
  }
  // Hold no copy of the standard streams: a caller reading the child's pipe sees the
  // end as soon as the child ends, not when we do.
  close(0);
  close(1);
  close(2);

  for (;;) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) _exit(exit_code_of(status));
    if (done < 0 && errno != EINTR) kill_and_reap(child);

    pollfd fds[2] = {{signals, POLLIN, 0}, {parent_fd, POLLIN, 0}};
    int count = parent_fd >= 0 ? 2 : 1;
    int ready = poll(fds, count, parent_fd >= 0 ? -1 : 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill_and_reap(child);
    }
    if (parent_fd >= 0 && fds[1].revents != 0) kill_and_reap(child);
    if (parent_fd < 0 && getppid() != parent) kill_and_reap(child);
    if (fds[0].revents & (POLLERR | POLLNVAL)) kill_and_reap(child);
    signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo != SIGCHLD) kill_and_reap(child);
    }
  }
}
