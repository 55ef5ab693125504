// The model servers end with the program, both ways a user quits: the tray's "Quit
// Quorbit" and the session's SIGTERM at logout. The real llama-server (on the tiny test
// model, padded to the catalogue model's size, which the server ignores after the
// tensors) starts when the editor opens, the real whisper-server (on a tiny speech
// model) at launch; after the quit neither, nor anything else the program started, runs.
// Before the X11 headers, whose macros (Status, None) break the HTTP library's.
#include "core/model/tests/loopback.h"
// The journey's rig.
#include "desktop/app/tests/x11/journey.h"

#include <signal.h>

#include <filesystem>

namespace quorbit::desktop::app {
namespace {

using namespace testing;
namespace fs = std::filesystem;

enum class QuitBy { tray, sigterm };

// The command lines of the program's processes that are the two servers themselves.
std::vector<std::string> servers(const test_support::ProgramHome& home) {
  std::vector<std::string> out;
  for (pid_t pid : home.processes()) {
    auto command = test_support::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
    auto program = fs::path(command.substr(0, command.find('\0'))).filename();
    if (program == "llama-server" || program == "whisper-server") out.push_back(program.string());
  }
  std::ranges::sort(out);
  return out;
}

class ServersJourney : public ::testing::TestWithParam<QuitBy> {};

TEST_P(ServersJourney, NoModelServerOutlivesTheProgram) {
  auto deps = core::model::testing::deps_paths();
  const fs::path llama = deps["QUORBIT_LLAMA_SERVER_BIN"];
  const fs::path whisper = deps["QUORBIT_WHISPER_SERVER_BIN"];
  if (llama.empty() || whisper.empty() || !fs::exists(llama) || !fs::exists(whisper))
    GTEST_SKIP() << "llama-server or whisper-server is not built here (run scripts/setup)";
  if (!fs::exists(core::model::testing::tiny_model()))
    GTEST_SKIP() << "the tiny test model was not generated in this build";

  desktop::testing::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-servers-journey", R"({"onboardingVersion": 1})");
  const auto models = quorbit.home.path() / "llm";
  const auto model = models / "gemma-4-E2B-it-Q4_0.gguf";
  fs::create_directories(models);
  fs::copy_file(core::model::testing::tiny_model(), model);
  fs::resize_file(model, 2'841'481'184ULL);
  const auto speech_model = quorbit.home.path() / "tiny-whisper.bin";
  ASSERT_EQ(std::system(("python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " +
                         speech_model.string() + " >/dev/null")
                            .c_str()),
            0);
  ASSERT_TRUE(quorbit.start(x, {"QUORBIT_LLAMA_SERVER=" + llama.string(), "QUORBIT_MODELS_DIR=" + models.string(),
                                "QUORBIT_WHISPER_SERVER=" + whisper.string(),
                                "QUORBIT_WHISPER_MODEL=" + speech_model.string(), "LLAMA_ARG_THREADS=1"}))
      << quorbit.home.log();
  ASSERT_TRUE(quorbit.panel->click("Open Editor"));
  const std::vector<std::string> both{"llama-server", "whisper-server"};
  ASSERT_TRUE(test_support::wait_until([&] { return servers(quorbit.home) == both; }, 60s))
      << servers(quorbit.home).size() << " servers run\n"
      << quorbit.home.log();

  if (GetParam() == QuitBy::tray)
    ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  else
    ASSERT_EQ(::kill(quorbit.program->pid(), SIGTERM), 0);
  expect_ended_cleanly(quorbit, 60s);
  EXPECT_TRUE(servers(quorbit.home).empty());
}

INSTANTIATE_TEST_SUITE_P(Quit, ServersJourney, ::testing::Values(QuitBy::tray, QuitBy::sigterm),
                         [](const auto& quit) { return quit.param == QuitBy::tray ? "TrayQuit" : "Sigterm"; });

}  // namespace
}  // namespace quorbit::desktop::app
