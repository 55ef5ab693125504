// Child processes and the sidecar supervisor, with real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/files/files.h"
#include "core/process/process.h"
#include "tests/support/wait.h"

namespace quorbit::core::process {
namespace {

using namespace std::chrono_literals;

// The path goes straight into supervise() and the nested shell script below, where sidecar_command
// would not do because it fills in the pid argument itself.
std::string supervisor() { return supervisor_path().string(); }

// True once pid has ended (gone, or a zombie nobody reaped yet).
bool gone(pid_t pid) {
  // In "123 (sh) Z 1" the state letter stands two characters after the closing parenthesis. The
  // last parenthesis is searched for because the program name may itself contain one. An
  // unreadable stat comes back as "" and counts as ended.
  std::string text = proc_text(std::to_string(pid), "stat");
  auto paren = text.rfind(')');
  return paren == std::string::npos || (text.size() > paren + 2 && text[paren + 2] == 'Z');
}

// Polls because a kill takes effect asynchronously, and a grandchild is reaped by some other
// process at a time the test does not control. A zombie is accepted as ended.
bool eventually_gone(pid_t pid, std::chrono::milliseconds limit = 5s) {
  return test_support::wait_until([&] { return gone(pid); }, limit);
}

// Reads the first positive number in the file. The shell's redirection creates the file before
// echo fills it, so a missing or still empty file just means another try. On -1 callers must stop
// before passing it on: kill(-1, ...) addresses every process the account may signal. It also
// serves to read a port number.
pid_t read_pid_file(const std::filesystem::path& file) {
  for (int i = 0; i < 3000; ++i) {  // up to 30 s on a busy machine
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// A path in a folder named after this test process, so parallel runs do not collide. The file
// itself is not created, and a leftover is removed: several tests and loop rounds reuse a name,
// and read_pid_file would otherwise return the previous round's pid.
std::filesystem::path temp_file(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("quorbit-process-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / name;
  std::filesystem::remove(path);
  return path;
}

// Words appended to `args` later become $0, $1 and so on of the script. Standard input and output
// are /dev/null by default, so scripts report through files or standard error.
Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  return command;
}

// Runs the supervisor with our pid, then the given words; returns its status and
// what it wrote to standard error.
std::pair<ExitStatus, std::string> supervise(std::vector<std::string> words, bool own_pid = true) {
  Command command;
  command.program = supervisor();
  // With `own_pid` false the caller's first word takes the place of the pid, which is how invalid
  // ones are tried.
  if (own_pid) command.args.push_back(std::to_string(getpid()));
  command.args.insert(command.args.end(), words.begin(), words.end());
  command.stderr_mode = Stdio::pipe;
  auto child = spawn(command);
  EXPECT_TRUE(child.has_value()) << child.error();
  // The reader has to be running before wait(): a child that filled the pipe with nobody reading
  // would block and not end. Waiting for the end of the stream afterwards makes sure the last
  // lines are in the channel before take().
  LineReader reader(child->take_pipe(Stream::err), 128);
  auto status = child->wait();
  reader.wait_for_end();
  std::string text;
  for (auto& line : reader.take()) text += line + "\n";
  return {status, text};
}

TEST(Supervisor, RefusesABadCommandLineWithoutStartingAnything) {
  // Each refused command line would create this file if its program were run, so its absence at
  // the end covers all the rounds.
  auto marker = temp_file("started");
  std::string start = "touch " + marker.string();
  Command other = shell("sleep 30");
  // Supplies a pid that is valid and alive but is not the supervisor's parent, which must be
  // refused just like malformed text.
  auto unrelated = spawn(other);
  ASSERT_TRUE(unrelated);
  for (std::string first :
       std::vector<std::string>{"0", "1", "abc", "12x", "", "-5", " 12", std::to_string(unrelated->pid())}) {
    auto [status, text] = supervise({first, "/bin/sh", "-c", start}, false);
    EXPECT_EQ(status, (ExitStatus{2, 0})) << "first argument '" << first << "'";
    EXPECT_EQ(text, "");
  }
  // Here the pid is right but no program follows it.
  auto [status, text] = supervise({std::to_string(getpid())}, false);
  EXPECT_EQ(status.code, 2);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Supervisor, EndsWithTheChildsStatus) {
  struct Case {
    std::string script;
    // A program ended by a signal shows up as 128 plus its number: SIGSEGV is 11, giving 139, and
    // SIGKILL is 9, giving 137.
    int expected;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -SEGV $$", 139}, {"kill -KILL $$", 137}};
  for (const auto& c : cases) {
    auto [status, text] = supervise({"/bin/sh", "-c", c.script});
    EXPECT_EQ(status.shell_code(), c.expected) << c.script;
    // shell_code() alone cannot tell the cases apart: an exit with code 139 and a death by SIGSEGV
    // both yield 139.
    EXPECT_EQ(status.signal, 0) << "the supervisor itself must exit, not be killed";
  }
}

TEST(Supervisor, ReportsAProgramThatCannotStart) {
  // Starting the supervisor succeeds here. The failure comes one step later, so it arrives as an
  // exit status and a line on standard error instead of an error from spawn().
  auto [status, text] = supervise({"/nonexistent/quorbit-program"});
  EXPECT_EQ(status, (ExitStatus{1, 0}));
  EXPECT_EQ(text, "Quorbit supervisor: spawn: No such file or directory\n");
}

TEST(Supervisor, PassesArgumentsAndStreamsAndTheCallerSeesTheEndWhenTheChildEnds) {
  Command command = sidecar_command("/bin/sh");
  // The shell takes "zero" as $0 and "one two" as $1, so the space shows that arguments are not
  // split or joined on the way. After the echo, sleep keeps standard error open for another 0.2 s,
  // and the stream ends only when its last holder has gone.
  command.args.insert(command.args.end(), {"-c", "echo \"$0|$1\" >&2; exec sleep 0.2", "zero", "one two"});
  command.stderr_mode = Stdio::pipe;
  auto child = spawn(command);
  ASSERT_TRUE(child) << child.error();
  LineReader reader(child->take_pipe(Stream::err), 8);
  reader.wait_for_end();
  EXPECT_EQ(reader.take(), std::vector<std::string>{"zero|one two"});
  EXPECT_EQ(child->wait(), (ExitStatus{0, 0}));
}

TEST(Supervisor, StopSignalsKillTheChildAndEndWithOne) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto pid_file = temp_file("child.pid");
    Command command = sidecar_command("/bin/sh");
    // exec keeps the shell's pid, so the number written to the file is that of the sleep the
    // supervisor is watching.
    command.args.insert(command.args.end(), {"-c", "echo $$ > " + pid_file.string() + "; exec sleep 30"});
    auto child = spawn(command);
    ASSERT_TRUE(child) << child.error();
    pid_t grandchild = read_pid_file(pid_file);
    ASSERT_GT(grandchild, 0);
    // Stopping the child does not end the supervisor's wait.
    ::kill(grandchild, SIGSTOP);
    // Gives the supervisor time to notice the stop; without the pause the check could pass before
    // anything had happened. The program stays stopped for the signal below, so ending it takes a
    // SIGKILL: a stopped process does not act on SIGTERM until it is continued.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(*child->try_wait());
    ::kill(child->pid(), sig);
    EXPECT_EQ(child->wait(), (ExitStatus{1, 0})) << "signal " << sig;
    EXPECT_TRUE(eventually_gone(grandchild));
  }
}

TEST(Supervisor, KillsTheChildWhenTheApplicationIsKilled) {
  // An "application" (a shell) starts the supervisor in the background and waits; we
  // kill the application with SIGKILL and the supervised program must go too.
  auto pid_file = temp_file("program.pid");
  // This text passes through two shells. The escaped dollars reach the inner one as $$ and give
  // the program's own pid, while the plain $$ in the next line is expanded by the outer shell and
  // gives the application's pid.
  std::string program = "echo \\$\\$ > " + pid_file.string() + "; exec sleep 30";
  std::string app = supervisor() + " $$ /bin/sh -c \"" + program + "\" & wait";
  auto application = spawn(shell(app));
  ASSERT_TRUE(application) << application.error();
  pid_t server = read_pid_file(pid_file);
  ASSERT_GT(server, 0);
  // Establishes that the program was running before the kill, since one that had failed early
  // would also look gone at the end.
  EXPECT_FALSE(gone(server));
  ::kill(application->pid(), SIGKILL);  // only the application, not its group
  application->wait();
  EXPECT_TRUE(eventually_gone(server)) << "the supervised program outlived the application";
}

// kill -9 of the supervisor, which no watch of its own can answer: its program ends with
// it (the parent-death signal), and what that program had started in the group ends as
// soon as we find the supervisor gone.
TEST(Supervisor, AKilledSupervisorLeavesNothingOfItsProgramBehind) {
  auto program_file = temp_file("program.pid");
  auto helper_file = temp_file("helper.pid");
  Command command = sidecar_command("/bin/sh");
  // There is no exec here: the shell stays as the supervised program, with the background sleep as
  // its own child in the same process group. That gives two generations to follow.
  command.args.insert(command.args.end(), {"-c", "echo $$ > " + program_file.string() + "; sleep 30 & echo $! > " +
                                                     helper_file.string() + "; wait"});
  auto supervisor = spawn(command);
  ASSERT_TRUE(supervisor) << supervisor.error();
  pid_t program = read_pid_file(program_file), helper = read_pid_file(helper_file);
  ASSERT_GT(program, 0);
  ASSERT_GT(helper, 0);
  ASSERT_EQ(::kill(supervisor->pid(), SIGKILL), 0);
  EXPECT_TRUE(eventually_gone(program, 3s)) << "the program outlived its supervisor";
  // The parent-death signal reaches the supervisor's direct child and is not passed on to the
  // helper. The group is killed when try_wait finds the leader ended, and this test has not called
  // it yet.
  EXPECT_FALSE(gone(helper)) << "nobody has looked at the supervisor yet";
  // An error from try_wait is turned into "still running", so the polling simply goes on until the
  // limit.
  auto ended = test_support::wait_until([&] { return supervisor->try_wait().value_or(std::nullopt).has_value(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(supervisor->try_wait()->value_or(ExitStatus{}).signal, SIGKILL);
  EXPECT_TRUE(eventually_gone(helper, 3s)) << "what the program started outlived the reaped supervisor";
}

TEST(ChildRegistry, StopKillsWholeGroupsAndRefusesNewChildren) {
  ChildRegistry registry;
  auto pid_file = temp_file("grandchild.pid");
  // The trailing wait keeps the shell alive as group leader, so stop() has both a leader and a
  // background process to kill.
  auto child = registry.spawn(shell("sleep 30 & echo $! > " + pid_file.string() + "; wait"));
  ASSERT_TRUE(child) << child.error();
  pid_t grandchild = read_pid_file(pid_file);
  ASSERT_GT(grandchild, 0);
  {
    // The handle goes out of scope at the end of this block. The registry holds children weakly,
    // so this one no longer counts and tracked() is 1, not 2.
    auto dropped = registry.spawn(shell("exit 0"));
    ASSERT_TRUE(dropped);
  }
  EXPECT_EQ(registry.tracked(), 1u);
  registry.stop();
  // No polling is needed for the leader, because stop() has reaped it and its status is stored.
  // The grandchild is not ours to reap, hence the wait below.
  EXPECT_EQ(child->try_wait()->value_or(ExitStatus{}).signal, SIGKILL);
  EXPECT_TRUE(eventually_gone(grandchild));
  auto refused = registry.spawn(shell("exit 0"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The application is shutting down.");
}

TEST(ManagedChild, DroppingTheLastHandleKillsTheProcess) {
  pid_t pid = 0;
  {
    auto child = spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child);
    pid = child->pid();
    // Both handles share one process, which is killed when the second of them is destroyed at the
    // end of the block.
    auto copy = *child;
    EXPECT_FALSE(*copy.try_wait());
  }
  // Checked once, without waiting: dropping the last handle reaps the process before the block is
  // left.
  EXPECT_TRUE(gone(pid));
}

TEST(ManagedChild, SpawnErrorIsTheSystemsReason) {
  Command command;
  command.program = "/nonexistent/program";
  // A failed exec must come back from spawn() itself, not as a child that starts and then exits
  // with an error code.
  auto child = spawn(command);
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory");
}

// Waits for a launched program's end; false when it did not come in time.
bool ends(const std::shared_future<ExitStatus>& ended) {
  // A zero timeout only asks whether the result is there, so a program that hangs fails the test
  // instead of blocking it in get().
  return test_support::wait_until([&] { return ended.wait_for(0s) == std::future_status::ready; });
}

TEST(Launch, TheProgramOutlivesItsFutureInASessionOfItsOwnAndLeavesNoZombie) {
  auto pid_file = temp_file("launched-pid");
  auto fifo = temp_file("launched-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // Opening a FIFO for reading blocks until a writer appears, so the program stays alive for as
    // long as the checks need and no sleep has to be tuned. The pid is written first, which lets
    // the test find it.
    auto ended = launch(shell("echo $$ > " + pid_file.string() + "; read line < " + fifo.string()));
    ASSERT_TRUE(ended) << ended.error().message;
  }
  pid_t pid = read_pid_file(pid_file);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(gone(pid)) << "dropping the future must leave the program running";
  // A session leader's session id equals its own pid.
  EXPECT_EQ(getsid(pid), pid);
  EXPECT_NE(getpgid(pid), getpgrp());
  // Opening the writing end releases the program, and the newline completes its read, so it exits.
  // The check that follows is stricter than gone(): the stat text must be empty, which a zombie's
  // is not.
  std::ofstream(fifo) << "go\n";
  // Reaped by the launch's own thread: not even a zombie is left in the process table.
  EXPECT_TRUE(test_support::wait_until([&] { return proc_text(std::to_string(pid), "stat").empty(); }));
}

TEST(Launch, TheFutureHoldsHowTheProgramEnded) {
  const struct {
    const char* script;
    // The last case has code 0 and a signal: a death by signal is reported as such, not folded
    // into 128 + 15.
    ExitStatus status;
  } cases[] = {{"exit 0", {0, 0}}, {"exit 3", {3, 0}}, {"kill -TERM $$", {0, SIGTERM}}};
  for (const auto& c : cases) {
    auto ended = launch(shell(c.script));
    ASSERT_TRUE(ended) << c.script;
    ASSERT_TRUE(ends(*ended)) << c.script;
    EXPECT_EQ(ended->get(), c.status) << c.script;
  }
}

TEST(Launch, PassesArgumentsEnvironmentFolderAndTheUsersFileMaskWithoutAShell) {
  auto out = temp_file("launched-out");
  auto folder = out.parent_path() / "launched folder";
  std::filesystem::create_directories(folder);
  Command command =
      shell("printf '%s|%s|%s|%s' \"$1\" \"$QUORBIT_LAUNCH_TEST\" \"$(pwd)\" \"$(umask)\" > " + out.string());
  // "sh" becomes $0 and the next word $1. Had any shell parsed that word on the way, touch would
  // have created x in the working folder, which the last check looks for.
  command.args.insert(command.args.end(), {"sh", "a b; $(touch x)"});
  command.env = {{"QUORBIT_LAUNCH_TEST", "set"}};
  command.working_dir = folder;
  // We run with a private mask; the program gets the one the user had.
  mode_t before = umask(022);
  // The order matters: 022 has to be in force when the private mask replaces it, because that is
  // the mask the program is expected to print. The test's own mask is restored right after the
  // launch, before an assertion can leave the function.
  files::keep_new_files_private();
  auto ended = launch(command);
  umask(before);
  ASSERT_TRUE(ended) << ended.error().message;
  ASSERT_TRUE(ends(*ended));
  EXPECT_EQ(ended->get(), (ExitStatus{0, 0}));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a b; $(touch x)|set|" + folder.string() + "|0022");
  EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

TEST(Launch, AProgramThatCannotStartGivesTheSystemsReason) {
  auto not_executable = temp_file("not-executable");
  std::ofstream(not_executable) << "#!/bin/sh\n";
  // The content is a valid script, so the missing execute permission is the one reason left for
  // the start to fail.
  chmod(not_executable.c_str(), 0644);
  auto program = [](const std::string& name) {
    Command command;
    command.program = name;
    return command;
  };
  auto in_missing_folder = shell("exit 0");
  // /bin/sh exists, so this ENOENT comes from the folder.
  in_missing_folder.working_dir = "/nonexistent/folder";
  Command piped = shell("exit 0");
  // launch() takes inherited or null streams, and a pipe is turned down with EINVAL.
  piped.stdout_mode = Stdio::pipe;
  const struct {
    Command command;
    int error;
    const char* message;
  } cases[] = {
      {program("quorbit-no-such-program"), ENOENT, "No such file or directory"},
      {program("/nonexistent/program"), ENOENT, "No such file or directory"},
      {program(not_executable.string()), EACCES, "Permission denied"},
      {in_missing_folder, ENOENT, "No such file or directory"},
      {piped, EINVAL, "Invalid argument"},
  };
  for (const auto& c : cases) {
    auto ended = launch(c.command);
    ASSERT_FALSE(ended) << c.command.program;
    EXPECT_EQ(ended.error().error, c.error) << c.command.program;
    EXPECT_EQ(ended.error().message, c.message) << c.command.program;
  }
}

TEST(LineReader, KeepsTheFirstLinesThatFitAndSurvivesInvalidUtf8) {
  Command command = shell(
      "printf 'bad \\377\\376 bytes\\r\\nafter\\n' >&2; "
      "i=0; while [ $i -lt 200 ]; do echo line$i >&2; i=$((i+1)); done");
  command.stderr_mode = Stdio::pipe;
  auto child = spawn(command);
  ASSERT_TRUE(child);
  LineReader reader(child->take_pipe(Stream::err), 128);
  // Nothing is taken until the child has ended, so the channel fills up and the rest of the output
  // has to be dropped without holding up the writer.
  EXPECT_EQ(child->wait(), (ExitStatus{0, 0})) << "the writer must never get SIGPIPE";
  reader.wait_for_end();
  auto lines = reader.take();
  ASSERT_EQ(lines.size(), 128u);
  // The octal bytes 377 and 376 are each invalid alone and give one U+FFFD apiece. The carriage
  // return is removed along with the newline.
  EXPECT_EQ(lines[0], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
  EXPECT_EQ(lines[1], "after");
  // 202 lines are written and 128 fit: the two printed first, then line0 to line125. The 74 after
  // them are lost, so it is the oldest lines that survive.
  EXPECT_EQ(lines[127], "line125");
  EXPECT_TRUE(reader.take().empty());
}

TEST(Utf8, ReplacesEachInvalidSequence) {
  EXPECT_EQ(replace_invalid_utf8("plain é ✓ 😀"), "plain é ✓ 😀");
  EXPECT_EQ(replace_invalid_utf8("a\xC3"), "a\xEF\xBF\xBD");                                // cut short
  // A0 may not follow ED, so no valid start is formed and each of the three bytes is replaced
  // separately.
  EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // E2 9C is a correct start of a three-byte character, so the two bytes together give one
  // replacement and the x after them is kept.
  EXPECT_EQ(replace_invalid_utf8("\xE2\x9C"
                                 "x"),
            "\xEF\xBF\xBDx");                                               // truncated, then ASCII
  // C0 cannot begin any valid sequence, and AF cannot stand alone, hence two replacements.
  EXPECT_EQ(replace_invalid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
}

TEST(GroupListensOn, FindsOnlyTheGroupHoldingTheListener) {
  auto port_file = temp_file("port");
  auto child =
      // The port is written to a side file and renamed into place, so the test never
      // reads a number cut short.
      spawn(shell("exec python3 -c \"import os,socket,time\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen()\n"
                  "open('" +
                  port_file.string() + ".part','w').write(str(s.getsockname()[1]))\nos.replace('" + port_file.string() +
                  ".part','" + port_file.string() + "')\ntime.sleep(30)\""));
  ASSERT_TRUE(child);
  // Despite its name the helper reads any positive number, here the port the kernel picked for the
  // bind to port 0.
  int port = read_pid_file(port_file);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(group_listens_on(child->pid(), static_cast<std::uint16_t>(port)));
  EXPECT_FALSE(group_listens_on(getpgrp(), static_cast<std::uint16_t>(port)));
  // A neighbouring port must not match. For 65535 the sum would wrap to 0 in 16 bits, so port 1 is
  // used instead.
  EXPECT_FALSE(group_listens_on(child->pid(), static_cast<std::uint16_t>(port == 65535 ? 1 : port + 1)));
}

}  // namespace
}  // namespace quorbit::core::process
