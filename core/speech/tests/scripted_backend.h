// A Backend driven by the test: scripted start results, a transcript or a block until
// cancelled, and counters of what the worker asked.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>

#include "core/speech/state.h"
#include "core/speech/worker.h"
#include "tests/support/wait.h"

namespace quorbit::core::speech::testing {

struct Script {
  std::mutex mutex;                                     // guards starts
  std::deque<std::expected<bool, std::string>> starts;  // next start results; empty: success
  std::atomic<int> start_calls{0};
  std::atomic<int> infer_calls{0};
  std::atomic<int> unload_calls{0};
  std::atomic<bool> loaded{false};
  std::atomic<bool> block_infer{false};  // infer waits until a flag rises
  std::atomic<bool> in_infer{false};
  std::optional<std::string> last_prompt;
};

class ScriptedBackend final : public Backend {
 public:
  explicit ScriptedBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::expected<bool, std::string> start(const CancelFlag&) override {
    ++script_->start_calls;
    std::expected<bool, std::string> result = !script_->loaded.load();
    {
      std::lock_guard lock(script_->mutex);
      if (!script_->starts.empty()) {
        result = script_->starts.front();
        script_->starts.pop_front();
      }
    }
    if (result) script_->loaded = true;
    return result;
  }
  TranscriptResult infer(std::string wav, const std::optional<std::string>& prompt, const CancelFlag& cancel,
                         const CancelFlag& stop) override {
    ++script_->infer_calls;
    script_->last_prompt = prompt;
    script_->in_infer = true;
    while (script_->block_infer && !cancel.is_cancelled() && !stop.is_cancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    script_->in_infer = false;
    return Transcript{"heard " + std::to_string(wav.size()), {{"heard", 0.0, 0.5}}};
  }
  void unload() override {
    ++script_->unload_calls;
    script_->loaded = false;
  }

 private:
  std::shared_ptr<Script> script_;
};

// Options of a speech state in `dir` whose in-process model "local.bin" (100 bytes,
// written here) is installed, selected and run by `script`; no speech-server program.
inline SpeechState::Options scripted_in_process(const std::filesystem::path& dir, std::shared_ptr<Script> script) {
  std::ofstream(dir / "local.bin", std::ios::binary) << std::string(100, 'm');
  SpeechState::Options options;
  options.models_dir = dir;
  options.selected_id = "cohere-q4";
  options.env = [](std::string_view) { return std::nullopt; };
  options.engines.in_process_descriptor.file_name = "local.bin";
  options.engines.in_process_descriptor.expected_bytes = 100;
  options.engines.in_process = [script](const std::filesystem::path&, const ModelDescriptor&) {
    return std::make_unique<ScriptedBackend>(script);
  };
  return options;
}

}  // namespace quorbit::core::speech::testing
