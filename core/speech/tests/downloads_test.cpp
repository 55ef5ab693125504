// Speech model downloads over real HTTP on 127.0.0.1: the tiny generated model is served
// to the real downloader, verified, installed and loaded by the real in-process engine;
// a wrong digest installs nothing; a cancelled transfer leaves no model file; and the
// refusals of download, cancel and delete.
#include "core/speech/downloads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "core/ids/ids.h"
#include "core/model/tests/loopback.h"
#include "core/speech/tests/scripted_backend.h"
#include "tests/support/files.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;
using model::testing::LoopbackServer;
using test_support::wait_until;

using test_support::read_file;

// Waits up to `limit` (loading a model takes longer than the default two seconds).
template <class F>
bool within(std::chrono::seconds limit, F&& done) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Downloads : public ::testing::Test {
 protected:
  static fs::path shared_dir() {
    return fs::temp_directory_path() / ("speech-downloads-" + std::to_string(::getpid()));
  }
  static fs::path tiny() { return shared_dir() / "tiny.bin"; }
  static inline std::string tiny_bytes;

  static void SetUpTestSuite() {
    fs::create_directories(shared_dir());
    std::string command = "python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + tiny().string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    tiny_bytes = read_file(tiny());
  }
  static void TearDownTestSuite() { fs::remove_all(shared_dir()); }

  void SetUp() override {
    dir = shared_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Sends the first half at once; the rest only after `release` (or a cancel).
    server.http().Get("/tiny.bin", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content_provider(tiny_bytes.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::size_t half = tiny_bytes.size() / 2;
                                 if (offset < half) return sink.write(tiny_bytes.data(), half);
                                 while (gated && !release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                 return sink.write(tiny_bytes.data() + offset, tiny_bytes.size() - offset);
                               });
    });
    server.start();
  }
  void TearDown() override {
    release = true;
    if (state) state->stop();
    server.stop();
  }

  // The in-process model served from the loopback server; no speech-server program.
  void make(const std::string& selected, std::optional<std::string> digest = std::nullopt,
            std::shared_ptr<testing::Script> scripted = nullptr) {
    SpeechState::Options options;
    options.models_dir = dir;
    options.selected_id = selected;
    options.env = [](std::string_view) { return std::nullopt; };
    auto& d = options.engines.in_process_descriptor;
    d.display_name = "Tiny Whisper";
    d.download_url = server.url("/tiny.bin");
    d.expected_bytes = tiny_bytes.size();
    d.sha256 = digest ? *digest : sha256_hex(tiny_bytes);
    if (scripted)
      options.engines.in_process = [scripted](const fs::path&, const ModelDescriptor&) {
        return std::make_unique<testing::ScriptedBackend>(scripted);
      };
    state = std::make_shared<SpeechState>(options);
    hooks.changed = [this] { emit_status(*state, events); };
  }
  fs::path model_path() const { return state->find(kInProcessModelId)->model_path; }
  json::Value local_status() const { return state->catalog()["models"][1]; }
  bool download_ended() const { return local_status()["downloading"] == false; }

  fs::path dir;
  LoopbackServer server;
  std::atomic<int> requests{0};
  std::atomic<bool> gated{false};
  std::atomic<bool> release{false};
  std::shared_ptr<SpeechState> state;
  RecordingEventSink events;
  DownloadHooks hooks;
};

TEST_F(Downloads, DownloadsVerifiesInstallsAndLoadsTheSelectedModel) {
  make(std::string(kInProcessModelId));
  EXPECT_EQ(state->status()["model_state"], "missing");

  auto answer = download_speech_model(state, std::nullopt, hooks);  // absent: the selected model
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["downloading"], true);
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return download_ended(); }));

  auto status = state->status();
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_GT(status["fraction"], 0.0);  // the last report while data arrived
  EXPECT_EQ(read_file(model_path()), tiny_bytes);
  EXPECT_FALSE(fs::exists(dir / (model_path().filename().string() + ".part")));
  // The selected model is loaded at once by the real engine.
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return state->status()["runtime_state"] == "ready"; }))
      << state->status().dump();
  EXPECT_EQ(requests, 1);

  bool saw_verifying = false;
  for (const auto& e : events.events())
    if (e.name == "speech-status-changed" && e.payload["verifying"] == true) saw_verifying = true;
  EXPECT_TRUE(saw_verifying);
  EXPECT_EQ(events.events().back().name, "speech-models-changed");

  // Complete already: nothing is fetched again.
  ASSERT_TRUE(download_speech_model(state, std::string(kInProcessModelId), hooks));
  EXPECT_EQ(requests, 1);
}

TEST_F(Downloads, AWrongDigestInstallsNothingAndSaysSo) {
  make(std::string(kServerModelId), std::string(64, '0'));
  ASSERT_TRUE(download_speech_model(state, std::string(kInProcessModelId), hooks));
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return download_ended(); }));

  auto status = local_status();
  EXPECT_EQ(status["error"], "The downloaded file did not match its published checksum and was discarded. Try again.");
  EXPECT_EQ(status["error_kind"], "download");
  EXPECT_EQ(status["installed"], false);
  EXPECT_EQ(status["model_state"], "missing");
  EXPECT_EQ(status["verifying"], false);
  EXPECT_FALSE(fs::exists(model_path()));
  EXPECT_FALSE(fs::exists(dir / (model_path().filename().string() + ".part")));
}

TEST_F(Downloads, ACancelledDownloadLeavesNoModelAndNoError) {
  gated = true;
  make(std::string(kServerModelId));
  ASSERT_TRUE(download_speech_model(state, std::string(kInProcessModelId), hooks));
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return local_status()["fraction"] > 0.0; }));

  // A second download while one runs starts no second task.
  auto again = download_speech_model(state, std::string(kInProcessModelId), hooks);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["id"], kServerModelId);  // the selected model's status
  EXPECT_EQ(delete_speech_model(*state, std::string(kInProcessModelId), {}).error(),
            "Cancel the download and wait for it to stop first.");

  auto catalog = cancel_speech_download(*state, std::string(kInProcessModelId));
  ASSERT_TRUE(catalog);
  EXPECT_EQ((*catalog)["selected_model"], kServerModelId);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return download_ended(); }));

  auto status = local_status();
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(status["model_state"], "missing");
  EXPECT_FALSE(fs::exists(model_path()));
  EXPECT_EQ(requests, 1);

  // Delete clears the partial file that a later download would have resumed from.
  ASSERT_TRUE(delete_speech_model(*state, std::string(kInProcessModelId), {}));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(Downloads, AModelTheEngineRefusedIsFetchedAgain) {
  // Right size, wrong bytes: the engine's digest check marks the model invalid.
  std::ofstream(dir / in_process_descriptor().file_name, std::ios::binary) << std::string(tiny_bytes.size(), 'x');
  make(std::string(kInProcessModelId));
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return state->status()["model_state"] == "invalid"; }));

  ASSERT_TRUE(download_speech_model(state, std::nullopt, hooks));
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return state->status()["runtime_state"] == "ready"; }))
      << state->status().dump();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(state->status()["installed"], true);
  EXPECT_EQ(read_file(model_path()), tiny_bytes);
}

TEST_F(Downloads, Refusals) {
  make(std::string(kInProcessModelId));
  EXPECT_EQ(download_speech_model(state, std::string("whisper"), hooks).error(), "Choose a supported speech model.");
  EXPECT_EQ(cancel_speech_download(*state, "Cohere-Q4").error(), "Choose a supported speech model.");
  EXPECT_EQ(download_speech_model(state, std::string(kServerModelId), hooks).error(),
            "The speech runtime is unavailable in this build.");
  EXPECT_EQ(delete_speech_model(*state, std::string(kInProcessModelId), {}).error(),
            "Choose another speech model before deleting this one.");
  EXPECT_EQ(delete_speech_model(*state, "nothing", {}).error(), "Choose a supported speech model.");
  // Cancelling when nothing downloads answers the catalogue and changes nothing.
  auto before = state->catalog();
  EXPECT_EQ(cancel_speech_download(*state, std::string(kInProcessModelId)), before);
  EXPECT_EQ(requests, 0);
}

TEST_F(Downloads, CustomModelFilesAreNotManaged) {
  SpeechState::Options options;
  options.models_dir = dir;
  fs::path exe = dir / "whisper-server";
  std::ofstream(exe) << "#!/bin/sh\n";
  options.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "QUORBIT_WHISPER_MODEL") return (dir / "mine.bin").string();
    if (name == "QUORBIT_WHISPER_SERVER") return exe.string();
    return std::nullopt;
  };
  options.selected_id = std::string(kInProcessModelId);
  options.engines.server = [](const fs::path&, const fs::path&, auto) {
    return std::make_unique<testing::ScriptedBackend>(std::make_shared<testing::Script>());
  };
  state = std::make_shared<SpeechState>(options);
  for (auto answer : {download_speech_model(state, std::string(kServerModelId), hooks),
                      delete_speech_model(*state, std::string(kServerModelId), {})})
    EXPECT_EQ(answer.error(), "Custom speech model files are managed outside this app.");
}

TEST_F(Downloads, DeleteRemovesTheFilesUnlessTheEngineIsBusy) {
  auto script = std::make_shared<testing::Script>();
  make(std::string(kServerModelId), std::nullopt, script);
  fs::path partial = dir / (model_path().filename().string() + ".part");
  std::ofstream(model_path(), std::ios::binary) << tiny_bytes;
  std::ofstream(partial, std::ios::binary) << "half";
  int emitted = 0;
  ASSERT_TRUE(delete_speech_model(*state, std::string(kInProcessModelId), [&] { ++emitted; }));
  EXPECT_FALSE(fs::exists(model_path()));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(emitted, 1);
  EXPECT_EQ(local_status()["model_state"], "missing");

  // An engine at work (here an unselected model finishing a queued take) keeps its file.
  std::ofstream(model_path(), std::ios::binary) << tiny_bytes;
  script->block_infer = true;
  CancelFlag cancel;
  auto pending = state->find(kInProcessModelId)->worker->enqueue_with_prompt("wav", std::nullopt, cancel);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(wait_until([&] { return script->in_infer.load(); }));
  EXPECT_EQ(delete_speech_model(*state, std::string(kInProcessModelId), {}).error(),
            "Wait for speech recognition to finish before deleting this model.");
  EXPECT_TRUE(fs::exists(model_path()));
  cancel.cancel();
  EXPECT_EQ(pending->wait().error(), kCancelled);
}

}  // namespace
}  // namespace quorbit::core::speech
