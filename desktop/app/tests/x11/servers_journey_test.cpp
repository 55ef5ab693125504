// The model servers end with the program, both ways a user quits: the tray's "Quit
// Quorbit" and the session's SIGTERM at logout. The real llama-server (on the tiny test
// model, padded to the catalogue model's size, which the server ignores after the
// tensors) starts when the editor opens, the real whisper-server (on a tiny speech
// model) at launch; after the quit neither, nor anything else the program started, runs.
// Each server also ends with its supervisor when that is killed.
// Before the X11 headers, whose macros (Status, None) break the HTTP library's.
#include "core/model/tests/loopback.h"
// The journey's rig.
#include "desktop/app/tests/x11/journey.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>

namespace quorbit::desktop::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

enum class QuitBy { tray, sigterm };

// The file name of the program a process runs, from its command line.
std::string program_of(pid_t pid) {
  auto command = test_support::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  return fs::path(command.substr(0, command.find('\0'))).filename().string();
}

// The command lines of the program's processes that are the two servers themselves.
std::vector<std::string> servers(const test_support::ProgramHome& home) {
  std::vector<std::string> out;
  for (pid_t pid : home.processes()) {
    auto program = program_of(pid);
    if (program == "llama-server" || program == "whisper-server") out.push_back(program);
  }
  std::ranges::sort(out);
  return out;
}

// The program's children that ended and were not reaped yet.
std::size_t unreaped_children(pid_t program) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = test_support::read_file(it->path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    n += state == 'Z' && std::atoi(stat.c_str() + close + 4) == program;
  }
  return n;
}

// The real servers that scripts/setup built, with the tiny test model; skipped without them.
class RealServers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto deps = core::model::testing::deps_paths();
    llama = deps["QUORBIT_LLAMA_SERVER_BIN"];
    whisper = deps["QUORBIT_WHISPER_SERVER_BIN"];
    if (llama.empty() || whisper.empty() || !fs::exists(llama) || !fs::exists(whisper))
      GTEST_SKIP() << "llama-server or whisper-server is not built here (run scripts/setup)";
    if (!fs::exists(core::model::testing::tiny_model()))
      GTEST_SKIP() << "the tiny test model was not generated in this build";
  }
  // Starts the program with the tiny models in its home and opens the editor; true once
  // both real servers run.
  bool start_both(TrayProgram& quorbit, const test_support::XServer& x) const {
    const auto models = quorbit.home.path() / "llm";
    const auto model = models / "gemma-4-E2B-it-Q4_0.gguf";
    fs::create_directories(models);
    fs::copy_file(core::model::testing::tiny_model(), model);
    fs::resize_file(model, 2'841'481'184ULL);
    const auto speech_model = quorbit.home.path() / "tiny-whisper.bin";
    if (std::system(("python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + speech_model.string() +
                     " >/dev/null")
                        .c_str()) != 0)
      return false;
    if (!quorbit.start(x, {"QUORBIT_LLAMA_SERVER=" + llama.string(), "QUORBIT_MODELS_DIR=" + models.string(),
                           "QUORBIT_WHISPER_SERVER=" + whisper.string(),
                           "QUORBIT_WHISPER_MODEL=" + speech_model.string(), "LLAMA_ARG_THREADS=1"}) ||
        !quorbit.panel->click("Open Editor"))
      return false;
    const std::vector<std::string> both{"llama-server", "whisper-server"};
    return test_support::wait_until([&] { return servers(quorbit.home) == both; }, 60s);
  }
  fs::path llama, whisper;
};

class ServersJourney : public RealServers, public ::testing::WithParamInterface<QuitBy> {};

TEST_P(ServersJourney, NoModelServerOutlivesTheProgram) {
  test_support::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-servers-journey", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(start_both(quorbit, x)) << servers(quorbit.home).size() << " servers run\n" << quorbit.home.log();

  if (GetParam() == QuitBy::tray)
    ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  else
    ASSERT_EQ(::kill(quorbit.program->pid(), SIGTERM), 0);
  expect_ended_cleanly(quorbit, 60s);
  EXPECT_TRUE(servers(quorbit.home).empty());
}

// Both servers and their supervisors stopped with SIGSTOP, alive but answering nothing:
// either quit still ends the program within ten seconds, and everything it started.
TEST_P(ServersJourney, AQuitWithBothServersStoppedEndsWithinTenSeconds) {
  test_support::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-servers-stopped", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(start_both(quorbit, x)) << servers(quorbit.home).size() << " servers run\n" << quorbit.home.log();
  for (pid_t pid : quorbit.home.processes()) {
    auto program = program_of(pid);
    if (program == "llama-server" || program == "whisper-server" || program == "quorbit-sidecar-supervisor")
      ::kill(pid, SIGSTOP);
  }

  const auto asked = std::chrono::steady_clock::now();
  if (GetParam() == QuitBy::tray)
    ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  else
    ASSERT_EQ(::kill(quorbit.program->pid(), SIGTERM), 0);
  auto ended = quorbit.program->wait(10s);
  RecordProperty(
      "quit_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
  EXPECT_TRUE(test_support::Program::exited_cleanly(ended)) << quorbit.home.log();
  EXPECT_TRUE(test_support::wait_until([&] { return quorbit.home.processes().empty(); }, 3s))
      << quorbit.home.processes().size() << " processes of the program are left";
}

// kill -9 of each server's supervisor, which nothing of it can answer: the real server
// goes along at once, not only when the program quits.
TEST_F(RealServers, EachGoesAlongWithItsKilledSupervisor) {
  test_support::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-servers-killed", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(start_both(quorbit, x)) << servers(quorbit.home).size() << " servers run\n" << quorbit.home.log();

  for (pid_t pid : quorbit.home.processes())
    if (program_of(pid) == "quorbit-sidecar-supervisor") ::kill(pid, SIGKILL);
  EXPECT_TRUE(test_support::wait_until([&] { return servers(quorbit.home).empty(); }, 3s))
      << servers(quorbit.home).size() << " servers outlived their supervisors";
  EXPECT_TRUE(test_support::wait_until([&] { return unreaped_children(quorbit.program->pid()) == 0; }, 3s))
      << "the program left its dead supervisors unreaped";
  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit, 60s);
}

INSTANTIATE_TEST_SUITE_P(Quit, ServersJourney, ::testing::Values(QuitBy::tray, QuitBy::sigterm),
                         [](const auto& quit) { return quit.param == QuitBy::tray ? "TrayQuit" : "Sigterm"; });

}  // namespace
}  // namespace quorbit::desktop::app
