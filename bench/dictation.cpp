// A dictation take from the release of the shortcut until its text is in another
// program's GTK field: the five-second spoken fixture already recorded from the
// microphone (PulseAudio), the key held for as long as it was spoken (the field is read
// meanwhile), polish off, the speech engine warm. From the release the take stops the
// recording, trims it, transcribes it, reads the field over AT-SPI and pastes (goal on 4
// cores: p95 ≤ 1.5 s). Each take's timing line is written to standard error as the
// program writes it; counters: p95_us (release → text), transcription_p95_ms (the audio
// ready → the transcript in: the speech server's share) and rest_p95_ms (the rest: the
// audio, the field, the paste).
// - BM_ReleaseToTextFakeEngine: the fake whisper-server, which answers at once: the
//   take's own cost.
// - BM_ReleaseToTextTinyWhisper: the real whisper-server on the tiny generated model
//   (skipped when scripts/setup has not built it). Its random weights hear a word or two
//   that are typed like any other; they fail whisper's confidence checks, so each
//   recording is decoded again at every fallback temperature (six passes), which a
//   trained model hearing clear speech does not do. Measure it on quiet cores: the
//   server's four threads wait for each other by spinning, so on cores that other work
//   shares every step waits for a descheduled thread, and its share grows about ten
//   times over (the same takes with the server on one thread stay under a second).
// - BM_PhantomCharacters/silence and /noise: five seconds of silence, and of quiet white
//   noise, recorded from the microphone and taken ten times each, with the fake engine
//   that hears words in anything it is sent: every character that reaches the field is a
//   phantom one (goal: none). Counter phantom_chars, over all the takes.
#include <benchmark/benchmark.h>

#include <cstdio>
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
constexpr auto kSpoken = std::chrono::milliseconds(5000);  // the fixture's length: the key is held as long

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
  auto recording = app.platform->audio->start_audio_recording(std::nullopt);
  if (!recording) return nullptr;
  app.sound->run("paplay --device=mic " + fixture.string());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  (*recording)->stop();
  return *recording;
}

// One take of the recording, as the shortcut's release starts it after the user spoke
// for `held` (the field is read meanwhile); `released` gets the moment of the release,
// `marks` the take's time marks.
dictation::TakeOutcome take(const quorbit::desktop::window_shell::AppHandle& handle,
                            const std::shared_ptr<quorbit::platform::AudioRecording>& recording,
                            std::chrono::milliseconds held, Clock::time_point& released,
                            std::vector<dictation::Timing::Mark>* marks = nullptr) {
  auto session = dictation::Session::begin(handle, false);
  std::this_thread::sleep_for(held);
  dictation::Timing timing;
  dictation::TakeInputs in;
  in.owner = "voice-overlay-bench";
  in.session = session.get();
  released = Clock::now();
  in.audio = quorbit::core::blocking_pool().submit([recording] { return dictation::finish_audio(recording); });
  in.recorded_seconds = 5;
  in.timing = &timing;
  auto outcome = dictation::run_take(handle, std::move(in));
  std::fprintf(stderr, "%s\n", timing.line().c_str());  // as the program reports each take
  if (marks != nullptr) *marks = timing.marks();
  return outcome;
}

// The takes of one run: from the release until the text is in the field, and the
// speech server's share of it (from the audio being ready until the transcript is in).
struct Samples {
  std::vector<double> seconds;
  std::vector<double> transcription;
  std::string outcome;  // why the run ended early, if it did
};

double transcription_seconds(const std::vector<dictation::Timing::Mark>& marks) {
  std::chrono::nanoseconds sum{};
  bool counting = false;
  for (const auto& mark : marks) {
    if (counting) sum += mark.took;
    if (mark.name == "Audio ready") counting = true;
    if (mark.name == "Transcribed") break;
  }
  return std::chrono::duration<double>(sum).count();
}

Samples measure(bool tiny) {
  DictationApp app;
  (void)app.settings->update(
      [](quorbit::core::settings::JsonStore& s) -> std::expected<void, quorbit::core::settings::SettingsError> {
        s.set_bool(quorbit::core::settings::key::DictationSmartPolish, false);
        return {};
      });
  if (tiny) {
    auto program = whisper_server();
    if (!program) return {{}, {}, "the real whisper-server is not in the dependency cache"};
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
  Samples samples;
  app.run(
      [&](const quorbit::desktop::window_shell::AppHandle& handle) {
        auto recording = record(app, fixture);
        if (!recording) {
          samples.outcome = "the microphone did not start";
          return;
        }
        for (int i = 0; i < kWarmUp + kTakes; ++i) {
          auto before = field.text();
          Clock::time_point start;
          std::vector<dictation::Timing::Mark> marks;
          auto outcome = take(handle, recording, kSpoken, start, &marks);
          if (outcome.kind != dictation::TakeOutcome::Kind::done) {
            samples.outcome = "a take ended with: " + outcome.text;
            return;
          }
          if (!quorbit::test_support::wait_until([&] { return field.text() != before; }, std::chrono::seconds(5))) {
            samples.outcome = "the text did not reach the field";
            return;
          }
          auto took = std::chrono::duration<double>(Clock::now() - start).count();
          if (i >= kWarmUp) {
            samples.seconds.push_back(took);
            samples.transcription.push_back(transcription_seconds(marks));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the clipboard comes back
        }
      },
      std::chrono::seconds(900));
  return samples;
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
      [&](const quorbit::desktop::window_shell::AppHandle& handle) {
        auto recording = record(app, fixture);
        if (!recording) return;
        const auto before = field.text().size();
        for (int i = 0; i < kPhantomTakes; ++i) {
          Clock::time_point released;
          (void)take(handle, recording, std::chrono::milliseconds(300), released);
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

void run(benchmark::State& state, const Samples& samples) {
  if (int(samples.seconds.size()) != kTakes) {
    state.SkipWithError(samples.outcome.empty() ? "the run ended early" : samples.outcome.c_str());
    return;
  }
  quorbit::bench::report(state, samples.seconds);
  // The speech server's share and the rest (ours: the audio, the field, the paste).
  std::vector<double> rest;
  for (std::size_t i = 0; i < samples.seconds.size(); ++i)
    rest.push_back(samples.seconds[i] - samples.transcription[i]);
  state.counters["transcription_p95_ms"] = quorbit::bench::p95(samples.transcription) * 1e3;
  state.counters["rest_p95_ms"] = quorbit::bench::p95(rest) * 1e3;
}

void BM_ReleaseToTextFakeEngine(benchmark::State& state) {
  static const auto samples = measure(false);
  run(state, samples);
}
BENCHMARK(BM_ReleaseToTextFakeEngine)->Iterations(kTakes)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseToTextTinyWhisper(benchmark::State& state) {
  static const auto samples = measure(true);
  run(state, samples);
}
BENCHMARK(BM_ReleaseToTextTinyWhisper)->Iterations(kTakes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
