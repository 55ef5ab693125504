// The speech state over scripted engines: catalogue, status objects, installed test,
// selection, preflight, start-up retry and stop.
#include "core/speech/state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/speech/tests/scripted_backend.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;
using testing::Script;
using testing::ScriptedBackend;

constexpr std::uint64_t kServerBytes = 2000;
constexpr std::uint64_t kLocalBytes = 3000;

void write_file(const fs::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, size);
}

struct StateFixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("speech-state-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<Script> server_script = std::make_shared<Script>();
  std::shared_ptr<Script> local_script = std::make_shared<Script>();
  std::map<std::string, std::string> env;
  fs::path server_exe;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    server_exe = dir / "bin" / "whisper-server";
    write_file(server_exe, 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<SpeechState> make(std::string selected, bool with_server = true) {
    SpeechState::Options options;
    options.models_dir = dir;
    if (with_server) options.speech_executables = {dir / "bin" / "whisper-cli"};
    options.selected_id = std::move(selected);
    options.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    options.engines.server = [this](const fs::path& exe, const fs::path&, auto) {
      EXPECT_EQ(exe, server_exe);
      return std::make_unique<ScriptedBackend>(server_script);
    };
    options.engines.in_process = [this](const fs::path&, const ModelDescriptor&) {
      return std::make_unique<ScriptedBackend>(local_script);
    };
    options.engines.server_descriptor.expected_bytes = kServerBytes;
    options.engines.in_process_descriptor.expected_bytes = kLocalBytes;
    return std::make_unique<SpeechState>(std::move(options));
  }
  fs::path server_file() const { return dir / "ggml-base.en.bin"; }
  fs::path local_file() const { return dir / in_process_descriptor().file_name; }
};

TEST_F(StateFixture, WithoutServerProgramTheServerModelIsUnavailable) {
  auto state = make("anything else", false);
  EXPECT_EQ(state->selected_id(), "whisper-base.en");
  auto status = state->status();
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_TRUE(std::ranges::is_sorted(keys));
  EXPECT_EQ(keys.size(), 18u);
  EXPECT_EQ(status["backend_available"], false);
  EXPECT_EQ(status["runtime_state"], "unavailable");
  EXPECT_EQ(status["ready"], false);
  EXPECT_EQ(status["error_kind"], "unavailable");
  EXPECT_EQ(status["executable"], nullptr);
  EXPECT_EQ(status["capture_backend"], "native");
  EXPECT_EQ(status["idle_timeout_secs"], nullptr);
  EXPECT_EQ(state->preflight().error(),
            "The selected speech runtime is unavailable in this build. Choose another speech model in Settings → "
            "Models.");
  auto catalog = state->catalog();
  EXPECT_EQ(catalog["selected_model"], "whisper-base.en");
  ASSERT_EQ(catalog["models"].size(), 2u);
  EXPECT_EQ(catalog["models"][1]["id"], "cohere-q4");
  EXPECT_EQ(catalog["models"][1]["backend_available"], true);
}

TEST_F(StateFixture, InstalledTestAndModelState) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    bool custom;
    const char* model_state;
    const char* sentence;
  } cases[] = {
      {"missing", std::nullopt, false, "missing", "Download a speech model in Settings → Models before recording."},
      {"one byte short", kServerBytes - 1, false, "invalid",
       "The speech model file is incomplete or invalid. Download it again in Settings → Models before recording."},
      {"exact", kServerBytes, false, "installed", nullptr},
      {"custom small", 900'000, true, "invalid",
       "The speech model file is incomplete or invalid. Download it again in Settings → Models before recording."},
      {"custom large", 2'000'000, true, "installed", nullptr},
  };
  for (const auto& c : cases) {
    fs::path file = c.custom ? dir / "custom.bin" : server_file();
    fs::remove(file);
    if (c.size) write_file(file, *c.size);
    env.clear();
    if (c.custom) env["QUORBIT_WHISPER_MODEL"] = file.string();
    auto state = make("whisper-base.en");
    auto preflight = state->preflight();
    auto status = state->status();
    EXPECT_EQ(status["model_state"], c.model_state) << c.name;
    EXPECT_EQ(status["model_path"], file.string()) << c.name;
    EXPECT_EQ(status["executable"], server_exe.string()) << c.name;
    if (c.sentence) {
      EXPECT_EQ(status["error_kind"], "model") << c.name;
      EXPECT_EQ(preflight ? "" : preflight.error(), c.sentence) << c.name;
    } else {
      // Installed and selected: prewarmed at creation.
      EXPECT_TRUE(wait_until([&] { return state->status()["runtime_state"] == "ready"; })) << c.name;
      EXPECT_TRUE(state->preflight()) << c.name;
      EXPECT_EQ(state->status()["ready"], true) << c.name;
    }
  }
}

TEST_F(StateFixture, SelectionUnloadsThePreviousEngineOnly) {
  write_file(server_file(), kServerBytes);
  write_file(local_file(), kLocalBytes);
  auto state = make("cohere-q4");
  ASSERT_TRUE(wait_until([&] { return local_script->loaded.load(); }));
  EXPECT_EQ(state->select("nonsense").error(), "Choose a supported speech model.");
  ASSERT_TRUE(state->select("cohere-q4"));  // same model: kept loaded
  EXPECT_EQ(local_script->unload_calls, 0);
  ASSERT_TRUE(state->select("whisper-base.en"));
  EXPECT_TRUE(wait_until([&] { return server_script->loaded && !local_script->loaded; }));
  EXPECT_EQ(state->status()["id"], "whisper-base.en");
  EXPECT_EQ(state->catalog()["models"][1]["runtime_state"], "cold");
}

TEST_F(StateFixture, StartupFailureAndRetry) {
  write_file(server_file(), kServerBytes);
  {
    std::lock_guard lock(server_script->mutex);
    server_script->starts.push_back(std::unexpected(std::string("the port was taken")));
  }
  auto state = make("whisper-base.en");
  ASSERT_TRUE(wait_until([&] { return state->status()["error_kind"] == "startup"; }));
  EXPECT_EQ(state->preflight().error(),
            "Speech recognition could not start: the port was taken. Retry startup in Settings → Models.");
  EXPECT_EQ(state->retry_startup("cohere-q4").error(), "Select this speech model before retrying startup.");
  ASSERT_TRUE(state->retry_startup("whisper-base.en"));
  EXPECT_TRUE(wait_until([&] { return state->status()["ready"] == true; }));

  fs::remove(server_file());
  EXPECT_EQ(state->retry_startup("whisper-base.en").error(),
            "The speech model is missing or invalid. Download it in Settings → Models.");
  state->stop();
  EXPECT_EQ(state->preflight().error(), "Speech recognition has stopped. Restart the app before recording.");
  EXPECT_EQ(state->retry_startup("whisper-base.en").error(), "Speech recognition has stopped. Restart the app.");
  EXPECT_EQ(state->status()["runtime_state"], "stopped");
}

TEST_F(StateFixture, ServerCandidatesInOrder) {
  env["QUORBIT_WHISPER_SERVER"] = "/opt/a/server";
  env["QUORBIT_WHISPER_CLI"] = "/opt/b/whisper-cli";
  auto reader = [this](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(server_candidates({"/usr/bin/whisper-cli"}, reader),
            (std::vector<fs::path>{"/opt/a/server", "/opt/b/whisper-server", "/usr/bin/whisper-server"}));
}

TEST_F(StateFixture, StatusEventsCarryStatusThenCatalogue) {
  auto state = make("cohere-q4");
  RecordingEventSink events;
  emit_status(*state, events);
  auto sent = events.events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "speech-status-changed");
  EXPECT_EQ(sent[0].payload, state->status());
  EXPECT_EQ(sent[1].name, "speech-models-changed");
  EXPECT_EQ(sent[1].payload, state->catalog());
}

}  // namespace
}  // namespace quorbit::core::speech
