// The local model server's life: the start sequence, error output, idle unloading and
// stopping, first with a scripted sidecar, then with real processes (a fake server
// for the failures, the real llama-server on a tiny generated model).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/ids/ids.h"
#include "core/model/chat.h"
#include "core/model/native_sidecar.h"
#include "core/model/pricing.h"
#include "core/model/server.h"
#include "core/model/tests/loopback.h"
#include "core/process/process.h"
#include "tests/support/wait.h"

namespace quorbit::core::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = LocalModelServerStatus;

// A clock whose sleeps move it forward at once.
class SteppingClock final : public Clock {
 public:
  // Both clocks derive from the one steady_ value, so wall time and steady time move in step. The
  // system time is the epoch plus whatever steady_ holds, one hour at construction.
  SystemTime now() const override { return SystemTime{} + (steady_ - SteadyTime{}); }
  SteadyTime steady() const override { return steady_; }
  // max keeps time from running backwards: a deadline already past leaves the clock where it is.
  // The stop token is ignored and the answer is true, so a sleep here can't be cut short.
  bool sleep_until(SteadyTime deadline, std::stop_token = {}) override {
    steady_ = std::max(steady_, deadline);
    return true;
  }
  void advance(std::chrono::nanoseconds d) { steady_ += d; }

 private:
  // Starting an hour in leaves room to set a moment in the past, such as last_used 300 s ago,
  // without going below zero.
  SteadyTime steady_{std::chrono::hours(1)};
};

// State of one pretend process, shared by pointer between the test, through FakeSidecar::next, and
// the handle the server owns. A test can therefore kill the process or feed it output after the
// start and the server sees it on its next call.
struct FakeProcess {
  bool alive = true;
  bool ignores_terminate = false;
  bool owns_port = true;
  bool killed = false;
  std::deque<std::string> lines;
};

class FakeHandle final : public SidecarHandle {
 public:
  explicit FakeHandle(std::shared_ptr<FakeProcess> process) : process_(std::move(process)) {}
  bool is_alive() override { return process_->alive; }
  // Hands over the queued chunks and empties the queue, so a line is delivered once. A chunk may
  // hold several lines; splitting them is left to the caller.
  std::vector<std::string> take_stderr() override {
    std::vector<std::string> out(process_->lines.begin(), process_->lines.end());
    process_->lines.clear();
    return out;
  }
  // A process that obeys dies at once. One with ignores_terminate set stays alive until kill(),
  // but one already dead is not brought back.
  void terminate() override { process_->alive = process_->alive && process_->ignores_terminate; }
  void kill() override {
    process_->killed = true;
    process_->alive = false;
  }
  bool owns_port(std::uint16_t) override { return process_->owns_port; }

 private:
  std::shared_ptr<FakeProcess> process_;
};

// Stands in for process creation and the health probe. Tests script it before start() through its
// public fields and read back in spawned what was launched; assigning a fresh FakeSidecar drops
// the script, the recorded launches and the process state together.
class FakeSidecar final : public Sidecar {
 public:
  std::shared_ptr<FakeProcess> next = std::make_shared<FakeProcess>();
  std::optional<std::string> spawn_error;
  bool healthy = true;
  std::vector<std::vector<std::string>> spawned;

  // A scripted error returns before anything is recorded, so spawned counts successful launches.
  // The program is put in front of its arguments, which moves the port from index 5 in args to
  // index 6 in spawned.
  std::expected<std::unique_ptr<SidecarHandle>, std::string> spawn(const std::string& program,
                                                                   const std::vector<std::string>& args) override {
    if (spawn_error) return std::unexpected(*spawn_error);
    spawned.push_back(args);
    spawned.back().insert(spawned.back().begin(), program);
    // The hook has to run before the handle is made: it may replace next with a new process, and
    // the handle takes whichever one next points to afterwards. Index 5 is the value after --port
    // in the server_argv order.
    if (on_spawn) on_spawn(static_cast<std::uint16_t>(std::stoi(args.at(5))));
    return std::make_unique<FakeHandle>(next);
  }
  // The probe hook runs first, so a test can let the probe use up its timeout on the clock. A dead
  // process never answers, whatever healthy says.
  bool is_healthy(std::uint16_t, std::chrono::milliseconds timeout) override {
    if (on_probe) on_probe(timeout);
    return healthy && next->alive;
  }
  std::function<void(std::chrono::milliseconds)> on_probe;  // how long a probe takes
  std::function<void(std::uint16_t port)> on_spawn;         // what happens as a server starts
};

// A listener of this process's on 127.0.0.1:port, as another program holding the port.
struct PortHolder {
  // SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise go
  // on holding the port after the destructor closes it here.
  explicit PortHolder(std::uint16_t port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // True only when both bind and listen worked. On failure the object still exists with held
    // false, so a test that depends on the port being taken has to check it.
    held = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  }
  ~PortHolder() { close(fd); }
  // The destructor closes fd, so a copy would close the same descriptor twice.
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  int fd;
  bool held = false;
};

// A free port range of `count` ports (found by asking the kernel), for tests that must
// not meet each other on the default range.
std::uint16_t free_port() {
  // Binding with port 0 left in the address makes the kernel pick an unused port, which
  // getsockname then reads back. The socket is closed before returning, so the port is free but
  // not reserved, and its neighbours are not checked.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Live processes running `program`.
// The parent of a process, or 0 when it is gone.
pid_t parent_of(pid_t pid) {
  std::string text = process::proc_text(std::to_string(pid), "stat");
  // The program name in stat stands in parentheses and may itself hold spaces or parentheses, so
  // the search is for the last one. From "42 (a) b) S 7 ..." the text two characters past it is "S
  // 7 ...", giving state S and parent 7.
  auto paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

// This test's own processes running `program`: other tests on the machine may run
// servers of the same program at the same time.
std::vector<pid_t> processes_running(const std::string& program) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    auto exe = fs::read_symlink(entry.path() / "exe", error);
    // Processes that have ended or belong to others give an error here and are passed over. The
    // comparison also has to come before stoi: entries such as "self" are not numbers, and their
    // exe is this test's own binary, so program must be some other file.
    if (error || exe != fs::path(program)) continue;
    pid_t pid = std::stoi(entry.path().filename().string());
    // Walks up through the parents because the server is not a direct child: a supervisor stands
    // between it and the test. The walk ends at pid 1, or at 0 when a process on the way has gone.
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
      if (up == ::getpid()) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

// True once pid has exited (gone, or a zombie waiting for its reaper), within 2 s.
bool process_gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::string text = process::proc_text(std::to_string(pid), "stat");
    auto paren = text.rfind(')');
    // The state letter follows the closing parenthesis and a space, hence the offset of 2. A
    // zombie counts as gone because it has finished running and merely waits to be reaped.
    if (paren == std::string::npos || text.substr(paren + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Gives each test its own directory, port and scripted sidecar. A test changes config, location or
// sidecar first and then calls make(), which builds the server from them.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(dir / "llama-server") << "#!/bin/sh\n";
    // Ten bytes, matching the size of 10 in the model descriptor below. A file of another length
    // counts as not downloaded, which MissingPartsAndUnknownModels uses.
    std::ofstream(dir / "t.gguf") << "0123456789";
    location = {dir, {dir / "llama-server"}};
    config.first_port = free_port();
    // With a single port in the range there is nowhere to move on to, so the port a test expects
    // is known in advance. Tests about moving on widen the range themselves.
    config.port_count = 1;
  }
  // The log callback appends to the fixture's log, which is shared by all servers made in one
  // test; clear it before checking the lines of a single step.
  LocalModelServer make() {
    return LocalModelServer(location, {model}, config, sidecar, clock,
                            [this](const std::string& l) { log.push_back(l); });
  }

  fs::path dir;
  LocalModelDescriptor model{"local/t", "Tiny", "", "t.gguf", "", "", std::nullopt, 10};
  StoreLocation location;
  ServerConfig config;
  FakeSidecar sidecar;
  SteppingClock clock;
  std::vector<std::string> log;
};

TEST(ServerCommandLine, SixteenArgumentsAndTheBaseAddress) {
  EXPECT_EQ(server_argv("/m/a.gguf", 8765),
            (std::vector<std::string>{"-m", "/m/a.gguf", "--host", "127.0.0.1", "--port", "8765", "-c", "16384", "-np",
                                      "2", "--jinja", "--cache-prompt", "--reasoning-budget", "0", "-ngl", "99"}));
  EXPECT_EQ(base_url_for_port(8766), "http://127.0.0.1:8766");
  EXPECT_EQ(stderr_tail_text({}), "No output was captured.");
  // Six lines go in and the last four come out: the message shows just the end of what the server
  // printed.
  EXPECT_EQ(stderr_tail_text({"1", "2", "3", "4", "5", "6"}), "Last output: 3 / 4 / 5 / 6");
  EXPECT_EQ((Status{Status::Kind::failed, 0, "x"}).description(), "failed — x");
  EXPECT_EQ((Status{Status::Kind::ready, 8765, {}}).description(), "ready on 127.0.0.1:8765");
}

// The log is compared as a whole, so both the wording and the order are fixed: starting is
// announced before the probes, ready after them.
TEST_F(ServerTest, StartsProbesAndBecomesReady) {
  auto server = make();
  auto port = server.start("local/t");
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(*port, config.first_port);
  EXPECT_EQ(server.stored_status(), (Status{Status::Kind::ready, *port, {}}));
  ASSERT_EQ(sidecar.spawned.size(), 1u);
  auto expected = server_argv(dir / "t.gguf", *port);
  expected.insert(expected.begin(), (dir / "llama-server").string());
  EXPECT_EQ(sidecar.spawned[0], expected);
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("llama-server: starting Tiny on port {}", *port),
                                           fmt::format("llama-server: ready on port {}", *port)}));
  EXPECT_TRUE(server.reusable_for("local/t"));
  EXPECT_FALSE(server.reusable_for("local/other"));

  // The stored status is what the server last wrote down and stays ready; the effective one also
  // looks at whether the child is alive. Code that needs the truth about a running server has to
  // ask for the effective status.
  sidecar.next->alive = false;  // died on its own
  EXPECT_EQ(server.effective_status().kind, Status::Kind::not_running);
  EXPECT_EQ(server.stored_status().kind, Status::Kind::ready);
}

// Both missing parts are named in one message, so the user need not fix one to learn of the other.
// Nothing is spawned and the status stays not_running: a missing part is not recorded as a failed
// start.
TEST_F(ServerTest, MissingPartsAndUnknownModels) {
  auto server = make();
  EXPECT_EQ(server.start("local/nope").error().message, "Local model: unknown local model local/nope.");
  fs::remove(dir / "llama-server");
  std::ofstream(dir / "t.gguf") << "short";
  auto failed = server.start("local/t");
  EXPECT_EQ(failed.error().kind, AIErrorKind::local_model_missing);
  EXPECT_TRUE(failed.error().message.starts_with("Local model: llama-server is not installed."));
  EXPECT_TRUE(failed.error().message.ends_with(" the Tiny model file is not downloaded. Download it in Settings."));
  EXPECT_TRUE(sidecar.spawned.empty());
  EXPECT_EQ(server.stored_status().kind, Status::Kind::not_running);
}

TEST_F(ServerTest, StartFailuresKeepTheServersLastWords) {
  struct Case {
    const char* name;
    std::function<void(FakeSidecar&)> script;
    std::string message;
  } cases[] = {
      {"never healthy", [](FakeSidecar& s) { s.healthy = false; },
       "llama-server did not answer /health within 60s. No output was captured."},
      {"exits at once",
       [](FakeSidecar& s) {
         // Two chunks, the first with a line break inside, must come out as three lines joined by
         // " / ". The output is read even though the process is already dead, since that is where
         // the reason stands.
         s.next->alive = false;
         s.next->lines = {"loading\nerror: bad magic", "main: exiting"};
       },
       "llama-server exited during start-up. Last output: loading / error: bad magic / main: exiting"},
      {"another program answers", [](FakeSidecar& s) { s.next->owns_port = false; }, ""},
      {"spawn fails", [](FakeSidecar& s) { s.spawn_error = "No such file or directory"; }, "No such file or directory"},
  };
  for (auto& c : cases) {
    // A fresh sidecar brings a fresh process, so a case does not inherit the dead process or the
    // queued lines of the one before. It must precede the script, which changes the new process.
    sidecar = FakeSidecar();
    c.script(sidecar);
    auto server = make();
    auto port = server.start("local/t");
    ASSERT_FALSE(port) << c.name;
    // An empty message marks the case whose text contains the port, which is filled in from config
    // here.
    if (c.message.empty()) {
      c.message =
          fmt::format("another program answered on 127.0.0.1:{} instead of llama-server. No output was captured.",
                      config.first_port);
    }
    EXPECT_EQ(port.error().message, "Local model: llama-server did not start. " + c.message) << c.name;
    EXPECT_EQ(server.stored_status(), (Status{Status::Kind::failed, 0, c.message})) << c.name;
    EXPECT_FALSE(server.has_child()) << c.name;
    // With no child left, stop() must not overwrite the failed status with not_running, or the
    // reason would vanish before anyone reads it.
    server.stop();
    EXPECT_EQ(server.stored_status().kind, Status::Kind::failed) << c.name << ": a failure stays visible";
  }
}

// A server that accepts the connection and never answers makes each probe wait its
// whole time: the last one is cut to the deadline, so "within 60s" holds.
TEST_F(ServerTest, AServerThatNeverAnswersIsGivenUpAtTheDeadline) {
  sidecar.healthy = false;
  // Moves the clock by the full timeout the server passed in, so time goes by in the probes as
  // well as in the sleeps between them.
  sidecar.on_probe = [this](std::chrono::milliseconds timeout) { clock.advance(timeout); };
  auto server = make();
  const auto started = clock.steady();
  auto port = server.start("local/t");
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message,
            "Local model: llama-server did not start. llama-server did not answer /health within 60s. No output was "
            "captured.");
  // One poll interval is the slack allowed. If the last probe kept its full timeout instead of the
  // time left, the total would overshoot 60 s by more than that.
  EXPECT_LE(clock.steady() - started, 60s + config.health_poll_interval);
}

// A running server that stopped answering while a request waited: stopped, and the
// failure stays in its status until the next start.
TEST_F(ServerTest, ASilentServerIsStoppedAndReportedFailed) {
  auto server = make();
  ASSERT_TRUE(server.start("local/t"));
  // Queued but not yet read when the server is given up. The message below can quote it only if
  // the remaining output is collected before the failure text is made.
  sidecar.next->lines = {"main: slot 0 is processing"};
  log.clear();
  server.give_up_silent(10s);
  EXPECT_FALSE(server.has_child());
  EXPECT_FALSE(sidecar.next->alive);
  const std::string message = "llama-server did not answer /health within 10s. Last output: main: slot 0 is processing";
  EXPECT_EQ(server.stored_status(), (Status{Status::Kind::failed, 0, message}));
  EXPECT_EQ(server.effective_status(), (Status{Status::Kind::failed, 0, message}));
  EXPECT_EQ(log, (std::vector<std::string>{"llama-server: stopped answering, stopping it", "llama-server: stopped"}));
  // The old process was terminated and would fail every probe, so the second start needs a new
  // one. Reaching ready shows that an earlier failure does not block a restart.
  sidecar.next = std::make_shared<FakeProcess>();
  ASSERT_TRUE(server.start("local/t"));
  EXPECT_EQ(server.stored_status().kind, Status::Kind::ready);
}

TEST_F(ServerTest, ErrorOutputTailAndLog) {
  auto server = make();
  ASSERT_TRUE(server.start("local/t"));
  log.clear();
  // The first chunk splits at its line breaks, the blank line is dropped and the spaces around "b
  // E c" are trimmed, leaving four lines. All four go to the tail, but "a" and "EXIT" do not reach
  // the log.
  sidecar.next->lines = {"a\n\n  b E c  ", "Error: x", "EXIT"};
  server.pump_stderr();
  EXPECT_EQ(server.stderr_tail(), (std::vector<std::string>{"a", "b E c", "Error: x", "EXIT"}));
  EXPECT_EQ(log, (std::vector<std::string>{"llama-server: b E c", "llama-server: Error: x"}));
  // Four lines are there already and thirteen more make 17. The tail holds 12, so the oldest five
  // go: a, b E c, Error: x, EXIT and 1, leaving 2 to 13.
  for (int i = 1; i <= 13; ++i) sidecar.next->lines.push_back(std::to_string(i));
  server.pump_stderr();
  ASSERT_EQ(server.stderr_tail().size(), 12u);
  EXPECT_EQ(server.stderr_tail().front(), "2");
  EXPECT_EQ(server.stderr_tail().back(), "13");
}

TEST_F(ServerTest, IdleUnloadAfterFiveMinutesWithoutUse) {
  auto server = make();
  ASSERT_TRUE(server.start("local/t"));
  log.clear();
  server.in_flight = 1;
  // 400 s is past the 300 s limit, so the request in flight is all that keeps the server loaded.
  clock.advance(400s);
  EXPECT_FALSE(server.tick()) << "a request is using it";
  server.in_flight = 0;
  // Checks the edge of the limit: 299.9 s is still too early, and exactly 300 s unloads.
  server.last_used = clock.steady() - 299900ms;
  EXPECT_FALSE(server.tick());
  server.last_used = clock.steady() - 300s;
  EXPECT_TRUE(server.tick());
  EXPECT_EQ(log, (std::vector<std::string>{"llama-server: idle for 300s, unloading", "llama-server: stopped"}));
  EXPECT_EQ(server.stored_status().kind, Status::Kind::not_running);
  // With the server already unloaded, a further tick has nothing to do and reports false.
  EXPECT_FALSE(server.tick());
}

TEST_F(ServerTest, StopKillsAServerThatIgnoresTheRequest) {
  auto server = make();
  sidecar.next->ignores_terminate = true;
  ASSERT_TRUE(server.start("local/t"));
  auto before = clock.steady();
  server.stop();
  EXPECT_TRUE(sidecar.next->killed);
  // Exact equality works because this clock moves only when something sleeps on it: the 3 s are
  // the grace period between the polite request and the kill.
  EXPECT_EQ(clock.steady() - before, 3s);
  EXPECT_EQ(log.back(), "llama-server: stopped");
  EXPECT_EQ(server.stored_status().kind, Status::Kind::not_running);
}

// Another program binds the chosen port between its choice and the server's own bind:
// the server exits at once, or the other program answers the probes. The start goes on
// with the next free port; a server that exits on a port still free is a failure, and so
// is a port taken at every one of three tries.
TEST_F(ServerTest, APortTakenAfterItWasChosenIsChosenAgain) {
  struct Case {
    const char* name;
    int takes;                 // spawns at whose port another program takes the port (-1: the first server
                               // says it could not bind its port, free again by then)
    bool server_answers_once;  // the other program answers instead of the server exiting
    int spawns;
    bool ready;
  } cases[] = {
      {"taken once, the server exits", 1, false, 2, true},
      {"taken once, the other program answers", 1, true, 2, true},
      {"taken at every try", 3, false, 3, false},
      {"the server exits, the port is still free", 0, false, 1, false},
      {"the server says it could not bind a port let go since", -1, false, 2, true},
  };
  for (const auto& c : cases) {
    config.first_port = free_port();
    config.port_count = 4;
    // Three ports are checked because a start makes at most three tries, each one port further.
    // The first must also be the one chosen, or the expected port numbers below would be off.
    if (!choose_port(config.first_port, 4) || *choose_port(config.first_port, 4) != config.first_port ||
        !choose_port(config.first_port + 1, 1) || !choose_port(config.first_port + 2, 1))
      continue;  // another program on the machine holds a port of the range
    sidecar = FakeSidecar();
    log.clear();
    std::vector<std::unique_ptr<PortHolder>> holders;
    int spawn = 0;
    // Runs inside spawn, before the handle exists, so each try gets its own process state. It
    // refers to locals of this loop round and is set after the sidecar is reset, since the reset
    // clears it.
    sidecar.on_spawn = [&](std::uint16_t port) {
      sidecar.next = std::make_shared<FakeProcess>();
      ++spawn;
      // The port is never really taken here. The exit alone would count as a plain failure, as in
      // the takes 0 case, so it is the bind message in the output that makes the start go on.
      if (c.takes < 0 && spawn == 1) {
        sidecar.next->alive = false;
        sidecar.next->lines = {"srv start: couldn't bind HTTP server socket, hostname: 127.0.0.1, port: " +
                               std::to_string(port)};
      } else if (spawn <= c.takes) {
        // Kept until the end of the case so the port is still taken when the start looks for the
        // next one. With takes 1 the first spawn loses its port, and the second gets past this
        // branch and runs normally.
        holders.push_back(std::make_unique<PortHolder>(port));
        if (c.server_answers_once)
          sidecar.next->owns_port = false;
        else
          sidecar.next->alive = false;
      } else if (c.takes == 0) {
        sidecar.next->alive = false;
      }
    };
    auto server = make();
    auto port = server.start("local/t");
    EXPECT_EQ(static_cast<int>(sidecar.spawned.size()), c.spawns) << c.name;
    EXPECT_EQ(port.has_value(), c.ready) << c.name;
    // Index 6 is the port, as the program stands at index 0. Three tries from port 5000 would show
    // 5000, 5001 and 5002.
    for (std::size_t i = 0; i < sidecar.spawned.size(); ++i)
      EXPECT_EQ(sidecar.spawned[i].at(6), std::to_string(config.first_port + i))
          << c.name << ": each try the next port";
    if (c.ready) {
      EXPECT_EQ(*port, config.first_port + 1) << c.name;
      EXPECT_EQ(server.stored_status(), (Status{Status::Kind::ready, *port, {}})) << c.name;
      EXPECT_NE(std::ranges::find(log, fmt::format("llama-server: another program took port {}, starting on port {}",
                                                   config.first_port, config.first_port + 1)),
                log.end())
          << c.name;
    } else {
      // Holds for both failing cases, as in both the last server exited. With the port taken at
      // every try the start gives up after the third, although the range has a fourth port.
      EXPECT_TRUE(
          port.error().message.starts_with("Local model: llama-server did not start. llama-server exited "
                                           "during start-up."))
          << c.name << ": " << port.error().message;
      EXPECT_FALSE(server.has_child()) << c.name;
    }
  }
}

TEST_F(ServerTest, PortsTakenByOthersAreSkipped) {
  auto holder = std::make_optional<PortHolder>(config.first_port);
  ASSERT_TRUE(holder->held);

  auto server = make();
  auto failed = server.start("local/t");
  EXPECT_EQ(failed.error().message,
            fmt::format("Local model: llama-server did not start. no free loopback port in {}–{}", config.first_port,
                        config.first_port));
  // The range is searched before anything is launched, so a full range leaves no process behind
  // and the status at not_running instead of failed.
  EXPECT_TRUE(sidecar.spawned.empty());
  EXPECT_EQ(server.stored_status().kind, Status::Kind::not_running);

  config.port_count = 2;
  auto next = make().start("local/t");
  // The neighbouring port was not reserved and another program may hold it, so the result is
  // checked only when it is free. The scripted server binds nothing, so a start that chose the
  // port leaves it free.
  if (choose_port(config.first_port + 1, 1)) {
    EXPECT_EQ(next.value_or(0), config.first_port + 1);
  }
  holder.reset();
  EXPECT_FALSE(choose_port(65535, 2)) << "a range past 65535 fails at once";
}

// ---- real processes ---------------------------------------------------------------------

class NativeServerTest : public ServerTest {
 protected:
  // The base SetUp comes first because it fills location and config; the lines after it replace
  // parts of both.
  void SetUp() override {
    ServerTest::SetUp();
    location.server_candidates = {testing::fake_llama_server()};
    config.startup_timeout = 5s;  // generous: a loaded machine starts Python slowly
    config.health_poll_interval = 50ms;
  }
  // The environment belongs to the whole test process and is inherited by the servers it starts,
  // so a mode left set would reach later tests. TearDown runs even when an ASSERT ends the test
  // early.
  void TearDown() override { unsetenv("FAKE_LLAMA_MODE"); }
  // Uses the real clock, unlike make(): real processes need real time, so time limits here are
  // truly waited for.
  LocalModelServer make_native() {
    return LocalModelServer(location, {model}, config, native, system_clock(),
                            [this](const std::string& l) { log.push_back(l); });
  }
  CancelFlag shutdown;
  std::shared_ptr<process::ChildRegistry> registry = std::make_shared<process::ChildRegistry>();
  std::string key = new_secret_key().value_or("");
  // Declared last because it is built from the three members above, which must exist by then; it
  // is also destroyed before them.
  NativeSidecar native{shutdown, registry, key};
};

TEST_F(NativeServerTest, RealProcessFailuresCarryTheirOutput) {
  struct Case {
    const char* mode;
    std::string message;
  } cases[] = {
      {"exit",
       "llama-server exited during start-up. Last output: main: fake llama-server starting / error: failed to load "
       "model / main: exiting due to model loading error"},
      {"never_healthy", "llama-server did not answer /health within 5s. Last output: main: fake llama-server starting"},
      {"steal",
       "another program answered on 127.0.0.1:{} instead of llama-server. Last output: main: fake "
       "llama-server starting"},
  };
  for (auto& c : cases) {
    // Set before the start, because a process receives its environment when it is launched.
    setenv("FAKE_LLAMA_MODE", c.mode, 1);
    config.first_port = free_port();
    auto server = make_native();
    auto port = server.start("local/t");
    ASSERT_FALSE(port) << c.mode;
    auto message = c.message;
    // The port differs from case to case, so the table holds "{}" in its place. Messages without
    // the placeholder are compared as they stand.
    if (auto at = message.find("{}"); at != std::string::npos)
      message.replace(at, 2, std::to_string(config.first_port));
    EXPECT_EQ(port.error().message, "Local model: llama-server did not start. " + message) << c.mode;
  }
}

TEST_F(NativeServerTest, StopEndsTheWholeProcessGroupAndShutdownRefusesNewOnes) {
  setenv("FAKE_LLAMA_MODE", "ok", 1);
  auto server = make_native();
  ASSERT_TRUE(server.start("local/t"));
  EXPECT_TRUE(loopback_health(*server.port(), 1s));
  // The supervisor leads the group; the server runs inside it.
  auto spawned = native.spawn("/bin/sleep", {"30"});
  ASSERT_TRUE(spawned);
  // The interface has no pid, so the cast reaches the concrete child, whose pid is also the id of
  // its process group.
  auto* sleeper = dynamic_cast<NativeChild*>(spawned->get());
  pid_t group = sleeper->pid();
  (void)test_support::wait_until([&] { return process::group_members(group).size() >= 2; });
  // The wait above is needed because the supervisor starts the program a moment after spawn
  // returns; counting at once could find the supervisor alone.
  EXPECT_EQ(process::group_members(group).size(), 2u) << "supervisor and program";
  // Cancelling the flag does two things, both checked below: children already running end, and
  // later spawns are refused with an error.
  shutdown.cancel();
  EXPECT_FALSE((*spawned)->is_alive());
  // SIGKILL went to the whole group; the program ends as soon as the kernel delivers it.
  (void)test_support::wait_until([&] { return process::group_members(group).empty(); });
  EXPECT_TRUE(process::group_members(group).empty());
  EXPECT_EQ(native.spawn("/bin/true", {}).error(), "The application is shutting down.");
  server.stop();
  EXPECT_EQ(server.stored_status().kind, Status::Kind::not_running);
}

// Confined to fewer CPUs than the machine has, the server is told to use that many
// threads through its environment (its arguments unchanged); the user's own count stays.
TEST(ServerThreads, TheAllowedCpusWhenFewerThanTheMachinesAndNotSetByTheUser) {
  struct Case {
    int allowed, online;
    bool user_set;
    std::optional<int> threads;
  } cases[] = {{6, 8, false, 6},
               {1, 8, false, 1},
               {8, 8, false, std::nullopt},
               {6, 8, true, std::nullopt},
               {0, 8, false, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(server_thread_count(c.allowed, c.online, c.user_set), c.threads)
        << c.allowed << " of " << c.online << (c.user_set ? ", user set" : "");
}

TEST_F(NativeServerTest, AServerConfinedToOneCpuIsGivenOneThread) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU: nothing to confine";
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // The first CPU in the current mask is used instead of CPU 0, which this process may not be
  // allowed to run on.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  auto threads_seen = [&](const char* user_value) {
    if (user_value) setenv("LLAMA_ARG_THREADS", user_value, 1);
    // The child inherits the mask of the thread that starts it.
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // ${LLAMA_ARG_THREADS-unset} prints "unset" when the variable is missing, so a child given no
    // thread count would be told apart from one given an empty value.
    auto child = native.spawn("/bin/sh", {"-c", "echo \"threads=${LLAMA_ARG_THREADS-unset}\" >&2"});
    // The old mask comes back as soon as the child has started, so the rest of the test is not
    // held to one CPU.
    sched_setaffinity(0, sizeof before, &before);
    unsetenv("LLAMA_ARG_THREADS");
    std::vector<std::string> lines;
    // Polls for up to 5 s (500 times 10 ms) and ends at the first output. A failed spawn skips the
    // loop and returns no lines, which fails the comparison.
    for (int i = 0; child && i < 500 && lines.empty(); ++i) {
      lines = (*child)->take_stderr();
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  };
  EXPECT_EQ(threads_seen(nullptr), std::vector<std::string>{"threads=1"});
  // The child is again confined to one CPU, yet the user's 3 arrives unchanged.
  EXPECT_EQ(threads_seen("3"), std::vector<std::string>{"threads=3"});
}

TEST_F(NativeServerTest, HealthProbeIsFalseWithoutWaitingWhenNothingListens) {
  auto started = std::chrono::steady_clock::now();
  // free_port has closed its socket, so the connection is refused at once. The 5 s timeout is far
  // above the 1 s bound below, which tells a refusal from a wait.
  EXPECT_FALSE(loopback_health(free_port(), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// The real llama-server on a tiny random model: start, health, one chat completion
// with a JSON schema decoded into plan, usage and timings, stop.
TEST_F(NativeServerTest, RealLlamaServerServesOneSchemaCompletion) {
  auto deps = testing::deps_paths();
  std::string binary = deps["QUORBIT_LLAMA_SERVER_BIN"];
  if (binary.empty() || !fs::exists(binary)) GTEST_SKIP() << "llama-server is not built here (run scripts/setup)";
  if (!fs::exists(testing::tiny_model())) GTEST_SKIP() << "the tiny test model was not generated in this build";
  // One thread: keeps the run short on a busy machine; the server's own command line is unchanged.
  setenv("LLAMA_ARG_THREADS", "1", 1);
  fs::copy_file(testing::tiny_model(), dir / "tiny.gguf");
  // The size is read from the copied file, since the server takes a model whose size differs from
  // its descriptor as not downloaded.
  LocalModelDescriptor tiny{"local/tiny", "Tiny", "",           "tiny.gguf",
                            "",           "",     std::nullopt, fs::file_size(dir / "tiny.gguf")};
  location.server_candidates = {binary};
  // Also undoes the single port and the 5 s start limit set by the fixtures.
  config = ServerConfig{};  // the real ports 8765-8828 and time limits
  LocalModelServer server(location, {tiny}, config, native, system_clock(), [](const std::string&) {});
  auto port = server.start("local/tiny");
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_GE(*port, 8765);
  EXPECT_LE(*port, 8828);
  EXPECT_TRUE(loopback_health(*port, 5s));

  // The schema requires "ok" and permits no other property, which is why the decoded plan below
  // must have exactly one entry. The bearer key is the one native was built with.
  auto request =
      local_client::request(base_url_for_port(*port), "Answer in JSON.", "Is the sky blue?", "annotation_plan",
                            R"({"type":"object","properties":{"ok":{"type":"boolean"}},)"
                            R"("required":["ok"],"additionalProperties":false})",
                            {{"Authorization", "Bearer " + key}});
  ASSERT_TRUE(request);
  // Only requests with the key are served, and no page of any origin (one served from
  // this machine included) may read an answer: no reply allows an origin.
  httplib::Client raw("127.0.0.1", *port);
  // Same body as the real request, so the missing key is the one thing that can explain the 401.
  auto keyless = raw.Post("/v1/chat/completions", request->body, "application/json");
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->status, 401);
  for (const char* origin : {"http://evil.example", "http://localhost:3000", "http://127.0.0.1:8080", "null"}) {
    // The question a browser asks before a cross-origin POST with these headers. Without allowing
    // headers in the reply it does not send the POST.
    httplib::Headers preflight{{"Origin", origin},
                               {"Access-Control-Request-Method", "POST"},
                               {"Access-Control-Request-Headers", "authorization,content-type"}};
    auto answered = raw.Options("/v1/chat/completions", preflight);
    ASSERT_TRUE(answered) << origin;
    for (const char* allows :
         {"Access-Control-Allow-Origin", "Access-Control-Allow-Methods", "Access-Control-Allow-Headers"})
      EXPECT_FALSE(answered->has_header(allows)) << origin << ": " << allows;
    EXPECT_NE(answered->get_header_value("Access-Control-Allow-Credentials"), "true") << origin;
    // /health answers without a key, so its reply is checked for an allowing header as well.
    auto health = raw.Get("/health", {{"Origin", origin}});
    ASSERT_TRUE(health) << origin;
    EXPECT_FALSE(health->has_header("Access-Control-Allow-Origin")) << origin;
  }
  auto reply = Client{}.send(*request, RetryPolicy{}, {}, {});
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(check(reply->status, reply->body, local_client::provider)) << reply->body;
  auto object = json_object(reply->body, local_client::provider);
  ASSERT_TRUE(object);
  auto plan = local_client::decode_plan_payload<std::map<std::string, bool>>(*object, "annotation_plan");
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(plan->size(), 1u);
  EXPECT_TRUE(plan->contains("ok"));
  auto usage = TokenUsage::from_chat_completions(*object);
  EXPECT_GT(usage.input, 0u);
  EXPECT_GT(usage.output, 0u);
  auto timings = InferenceTimings::from_llama_timings(&(*object)["timings"]);
  ASSERT_TRUE(timings);
  // Two separate parts of the reply, usage and timings, must agree on the number of generated
  // tokens.
  EXPECT_EQ(timings->generated_tokens, usage.output);

  // Collected before stop(), as afterwards there would be no running process left to find. The
  // non-empty check keeps the loop at the end from passing with nothing to look at.
  auto servers = processes_running(binary);
  ASSERT_FALSE(servers.empty());
  server.stop();
  EXPECT_FALSE(loopback_health(*port, 1s)) << "the server still answers after stop";
  for (pid_t pid : servers) EXPECT_TRUE(process_gone(pid)) << "llama-server " << pid << " outlived stop";
  unsetenv("LLAMA_ARG_THREADS");
}

}  // namespace
}  // namespace quorbit::core::model
