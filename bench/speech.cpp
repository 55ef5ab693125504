// The in-process speech engine on the tiny generated model: the model-load time, and
// one warm transcription of a five-second spoken fixture (espeak-ng + sox), reported
// with its real-time factor (seconds of work per second of audio).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/ids/ids.h"
#include "core/speech/in_process.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbit::core;
using namespace quorbit::core::speech;

// Members initialise in declaration order, so dir must stay above model, whose path is built from
// it. The process id in the name keeps concurrent runs apart.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("speech-bench-" + std::to_string(::getpid()));
  fs::path model = dir / "tiny.bin";
  std::string wav;
  double seconds = 0;
  ModelDescriptor descriptor;

  Fixture() {
    fs::create_directories(dir);
    std::string make = "python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + model.string();
    // Five seconds of silence are appended before the cut to five, so the clip lasts exactly that
    // long however fast the voice speaks.
    std::string say = "espeak-ng -w " + (dir / "raw.wav").string() +
                      " 'take a screenshot of the window and copy the selected text to the clipboard please' && sox " +
                      (dir / "raw.wav").string() + " -r 16000 -c 1 -b 16 -e signed-integer " +
                      (dir / "said.wav").string() + " pad 0 5 trim 0 5";
    if (std::system(make.c_str()) != 0 || std::system(say.c_str()) != 0) std::abort();
    std::ifstream in(dir / "said.wav", std::ios::binary);
    wav.assign(std::istreambuf_iterator<char>(in), {});
    // Skips the 44-byte WAV header; 16,000 mono samples of 2 bytes make 32,000 bytes a second, so
    // 160,044 bytes give 5.0.
    seconds = static_cast<double>(wav.size() - 44) / 32000.0;
    descriptor = in_process_descriptor();
    // Size and digest come from the model just generated, so they must be read after the script
    // has run.
    descriptor.expected_bytes = fs::file_size(model);
    descriptor.sha256 = sha256_file(model);
  }
  ~Fixture() { fs::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks, so the external tools run once, outside
// the timed loops.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Verification (size and digest) plus loading, as every start does.
void BM_SpeechModelLoad(benchmark::State& state) {
  auto& f = fixture();
  CancelFlag stop;
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration loads afresh; its destruction is timed
    // too.
    InProcessBackend engine(f.model, f.descriptor);
    if (!engine.start(stop)) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_SpeechModelLoad)->Unit(benchmark::kMillisecond);

void BM_SpeechWarmTranscription(benchmark::State& state) {
  auto& f = fixture();
  CancelFlag stop, cancel;
  InProcessBackend engine(f.model, f.descriptor);
  // Starting here keeps the load out of the timing; after a failure the loop below runs no
  // iterations.
  if (!engine.start(stop)) state.SkipWithError("load failed");
  for (auto _ : state) {
    auto transcript = engine.infer(f.wav, std::nullopt, cancel, stop);
    benchmark::DoNotOptimize(transcript);
  }
  state.counters["audio_s"] = f.seconds;
  // The rate is audio seconds per elapsed second, then inverted: 10 runs of 5 s in 4 s give 12.5,
  // reported as 0.08.
  state.counters["rtf"] = benchmark::Counter(f.seconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time also becomes the divisor of the rtf rate, in place of the main thread's CPU time.
BENCHMARK(BM_SpeechWarmTranscription)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
