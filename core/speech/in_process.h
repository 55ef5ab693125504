// The in-process recognition engine: the speech engine library (whisper.cpp) running a
// model file in its own ggml format inside the application. It verifies the model file
// before every load (exact size, and the SHA-256 digest when the catalogue has one,
// streamed through one 4 MiB buffer with the stop flag read before every read), loads
// it once and keeps it until the worker unloads it, and turns a 16 kHz mono WAV into a
// Transcript with timed words.
//
// The library reports why a load failed only through its log callback; the engine
// captures the lines logged on the loading thread and puts the last error line into
// its sentence. Cancellation reaches the library through its abort callback, which
// reads the request's cancel flag and the stop flag between compute steps.
//
// Threading: start, infer and unload run on the model's worker thread only.
#pragma once

#include <filesystem>
#include <memory>

#include "core/speech/state.h"
#include "core/speech/worker.h"

struct whisper_context;

namespace quorbit::core::speech {

inline constexpr std::size_t kInProcessMaximumSamples = 6'400'000;  // 400 s at 16 kHz

class InProcessBackend final : public Backend {
 public:
  InProcessBackend(std::filesystem::path model_path, ModelDescriptor descriptor);
  ~InProcessBackend() override;
  InProcessBackend(const InProcessBackend&) = delete;
  InProcessBackend& operator=(const InProcessBackend&) = delete;

  std::expected<bool, std::string> start(const CancelFlag& stop) override;
  // The prompt is not used by this engine.
  TranscriptResult infer(std::string wav, const std::optional<std::string>& prompt, const CancelFlag& cancel,
                         const CancelFlag& stop) override;
  void unload() override;

 private:
  std::expected<void, std::string> verify(const CancelFlag& stop) const;

  std::filesystem::path model_path_;
  ModelDescriptor descriptor_;
  whisper_context* context_ = nullptr;  // loaded model; worker thread only
};

}  // namespace quorbit::core::speech
