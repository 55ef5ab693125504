// The speech and thinking-model servers a take meets in tests: the fake whisper-server
// with a speech model file of the right size, and the model runtime starting the fake
// llama-server for the local model. What the fakes answer is set through their
// environment (FAKE_WHISPER_*, FAKE_LLAMA_*) before they start.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/events/events.h"
#include "core/model/runtime.h"
#include "core/speech/state.h"
#include "core/voice_commands/model_fallback.h"

namespace quorbit::desktop::testing {

// The speech state whose server is the fake whisper-server; its model file lives in `folder`.
inline std::shared_ptr<core::speech::SpeechState> fake_speech(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  auto model = folder / "models" / "custom.bin";
  fs::create_directories(model.parent_path());
  std::ofstream(model, std::ios::binary).close();
  fs::resize_file(model, 1'000'001);
  core::speech::SpeechState::Options options;
  options.models_dir = model.parent_path();
  options.selected_id = "whisper-base.en";
  auto fake = fs::path(QUORBIT_SOURCE_DIR) / "tests/fakes/whisper_server/fake_whisper_server.py";
  options.env = [fake, model](std::string_view name) -> std::optional<std::string> {
    if (name == "QUORBIT_WHISPER_SERVER") return fake.string();
    if (name == "QUORBIT_WHISPER_MODEL") return model.string();
    return std::nullopt;
  };
  return std::make_shared<core::speech::SpeechState>(options);
}

// The model runtime serving the local model with the fake llama-server; the model's file
// lives in `folder`. Ports are chosen per process (`port_base` apart per test program).
inline std::shared_ptr<core::model::ModelRuntime> fake_local_model(const std::filesystem::path& folder,
                                                                   core::EventSink& events, std::uint16_t port_base) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  auto models = folder / "llm";
  fs::create_directories(models);
  std::ofstream(models / "g.gguf") << "0123456789";
  core::model::ModelRuntime::Options options;
  options.models = {{std::string(core::voice_commands::voice_command_model::local_model_id), "Gemma", "", "g.gguf",
                     "https://models.example/g.gguf", "", std::nullopt, 10}};
  options.server.first_port = std::uint16_t(port_base + (getpid() % 1800) * 16);
  options.server.port_count = 16;
  options.server.startup_timeout = 10s;
  options.server.health_poll_interval = 20ms;
  options.server_log = [](const std::string&) {};
  auto fake = fs::path(QUORBIT_SOURCE_DIR) / "tests/fakes/llama_server/fake_llama_server.py";
  return core::model::ModelRuntime::create({models, {fake}}, events, options);
}

}  // namespace quorbit::desktop::testing
