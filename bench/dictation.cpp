// A dictation take from the release of the shortcut until its text is in another
// program's GTK field: the five-second spoken fixture already recorded from the
// microphone (PulseAudio), polish off, the speech engine warm. From the release the
// take stops the recording, trims it, transcribes it, reads the field over AT-SPI and
// pastes (goal on 4 cores: p95 ≤ 1.5 s).
// - BM_ReleaseToTextFakeEngine: the fake whisper-server, which answers at once: the
//   take's own cost.
// - BM_ReleaseToTextTinyWhisper: the real whisper-server on the tiny generated model
//   (skipped when scripts/setup has not built it); its words are meaningless, so the
//   sample ends when the take has ended (the paste, if any, is posted by then).
// - BM_PhantomCharacters/silence and /noise: five seconds of silence, and of quiet white
//   noise, recorded from the microphone and taken ten times each, with the fake engine
//   that hears words in anything it is sent: every character that reaches the field is a
//   phantom one (goal: none). Counter phantom_chars, over all the takes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>

#include "bench/samples.h"
#include "desktop/dictation/tests/x11/dictation_app.h"

namespace {

using namespace quorbit::desktop::testing;
namespace dictation = quorbit::desktop::dictation;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 2;
constexpr int kTakes = 20;

std::optional<fs::path> whisper_server() {
  const char* deps = std::getenv("QUORBIT_DEPS");
  if (deps == nullptr) return std::nullopt;
  std::ifstream in(fs::path(deps) / "paths.env");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("QUORBIT_WHISPER_SERVER_BIN=")) {
      fs::path p = line.substr(line.find('=') + 1);
      if (fs::is_regular_file(p)) return p;
    }
  return std::nullopt;
}

// Starts the microphone, plays the fixture into it and stops: the recording every take
// of a run finishes from; nothing when the microphone does not start.
std::shared_ptr<quorbit::platform::AudioRecording> record(DictationApp& app, const fs::path& fixture) {
  auto recording = app.platform->start_audio_recording(std::nullopt);
  if (!recording) return nullptr;
  app.sound->run("paplay --device=mic " + fixture.string());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  (*recording)->stop();
  return *recording;
}

// One take of the recording, as the shortcut's release starts it after the user spoke;
// `released` gets the moment of the release.
dictation::TakeOutcome take(const AppHandle& handle,
                            const std::shared_ptr<quorbit::platform::AudioRecording>& recording,
                            Clock::time_point& released) {
  auto session = dictation::Session::begin(handle, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the user speaks
  dictation::Timing timing;
  dictation::TakeInputs in;
  in.owner = "voice-overlay-bench";
  in.session = session.get();
  released = Clock::now();
  in.audio = quorbit::core::blocking_pool().submit([recording] { return dictation::finish_audio(recording); });
  in.recorded_seconds = 5;
  in.timing = &timing;
  return dictation::run_take(handle, std::move(in));
}

std::vector<double> measure(bool tiny) {
  DictationApp app;
  (void)app.settings->update(
      [](quorbit::core::settings::JsonStore& s) -> std::expected<void, quorbit::core::settings::SettingsError> {
        s.set_bool(quorbit::core::settings::key::DictationSmartPolish, false);
        return {};
      });
  if (tiny) {
    auto program = whisper_server();
    if (!program) return {};
    auto model = app.home() / "tiny" / "tiny.bin";
    fs::create_directories(model.parent_path());
    if (std::system(
            ("python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + model.string()).c_str()) != 0)
      throw std::runtime_error("the tiny model could not be made");
    fs::resize_file(model, std::max<std::uintmax_t>(fs::file_size(model), 1'000'001));
    app.listens_with(*program, model);
  } else {
    app.speaks("hello from quorbit");
  }
  auto raw = app.home() / "raw.wav";
  auto fixture = app.home() / "said.wav";
  std::system(("espeak-ng -w " + raw.string() +
               " 'take a screenshot of the window and copy the selected text to the clipboard please' && sox " +
               raw.string() + " " + fixture.string() + " pad 0 5 trim 0 5")
                  .c_str());
  Field field({"--field", "entry"});
  if (!field.ready()) throw std::runtime_error("the text field did not start");
  std::vector<double> seconds;
  app.run(
      [&](const AppHandle& handle) {
        auto recording = record(app, fixture);
        if (!recording) return;
        for (int i = 0; i < kWarmUp + kTakes; ++i) {
          auto before = field.text();
          Clock::time_point start;
          auto outcome = take(handle, recording, start);
          if (!tiny) {
            if (outcome.kind != dictation::TakeOutcome::Kind::done) return;
            if (!eventually([&] { return field.text() != before; }, std::chrono::seconds(5))) return;
          }
          auto took = std::chrono::duration<double>(Clock::now() - start).count();
          if (i >= kWarmUp) seconds.push_back(took);
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the clipboard comes back
        }
      },
      std::chrono::seconds(600));
  return seconds;
}

constexpr int kPhantomTakes = 10;

// The characters that reach the field over the takes of a fixture made by `sox`
// (arguments after the output file's format), or nothing when the run ended early.
std::optional<std::size_t> phantom_characters(const std::string& sox_effects) {
  DictationApp app;
  app.speaks("hello from quorbit");
  auto fixture = app.home() / "fixture.wav";
  if (std::system(("sox -n -r 16000 -c 1 -b 16 " + fixture.string() + " " + sox_effects).c_str()) != 0) return {};
  Field field({"--field", "entry"});
  if (!field.ready()) throw std::runtime_error("the text field did not start");
  std::optional<std::size_t> phantom;
  app.run(
      [&](const AppHandle& handle) {
        auto recording = record(app, fixture);
        if (!recording) return;
        const auto before = field.text().size();
        for (int i = 0; i < kPhantomTakes; ++i) {
          Clock::time_point released;
          (void)take(handle, recording, released);
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a paste lands, the clipboard comes back
        }
        phantom = field.text().size() - before;
      },
      std::chrono::seconds(300));
  return phantom;
}

void BM_PhantomCharacters(benchmark::State& state, const std::string& sox_effects) {
  const auto phantom = phantom_characters(sox_effects);
  for (auto _ : state) {
  }
  if (!phantom) {
    state.SkipWithError("the run ended early");
    return;
  }
  state.counters["phantom_chars"] = double(*phantom);
}
BENCHMARK_CAPTURE(BM_PhantomCharacters, silence, std::string("trim 0 5"))->Iterations(1);
BENCHMARK_CAPTURE(BM_PhantomCharacters, noise, std::string("synth 5 whitenoise vol 0.05"))->Iterations(1);

void run(benchmark::State& state, const std::vector<double>& seconds) {
  if (int(seconds.size()) != kTakes) {
    state.SkipWithError("the run ended early or the engine is missing");
    return;
  }
  quorbit::bench::report(state, seconds);
}

void BM_ReleaseToTextFakeEngine(benchmark::State& state) {
  static const auto seconds = measure(false);
  run(state, seconds);
}
BENCHMARK(BM_ReleaseToTextFakeEngine)->Iterations(kTakes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseToTextTinyWhisper(benchmark::State& state) {
  static const auto seconds = measure(true);
  run(state, seconds);
}
BENCHMARK(BM_ReleaseToTextTinyWhisper)->Iterations(kTakes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
