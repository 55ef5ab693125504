// The in-process engine on a tiny random model in the engine's own format (made by
// make_tiny_whisper.py at test time): file checks, real loading and recognition of a
// spoken fixture, and cancellation during a run. The model's words are meaningless; the
// loading, running and cancelling paths are the real ones.
#include "core/speech/in_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/ids/ids.h"
#include "core/speech/tests/noise.h"
#include "core/speech/wav.h"
#include "tests/support/files.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

class InProcess : public ::testing::Test {
 protected:
  static fs::path dir() { return fs::temp_directory_path() / ("speech-in-process-" + std::to_string(::getpid())); }
  static fs::path model() { return dir() / "tiny.bin"; }

  static void SetUpTestSuite() {
    fs::create_directories(dir());
    std::string command = "python3 " QUORBIT_SOURCE_DIR "/core/speech/tests/make_tiny_whisper.py " + model().string();
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir()); }

  static ModelDescriptor descriptor_of(const fs::path& file) {
    ModelDescriptor d = in_process_descriptor();
    d.display_name = "Tiny Whisper";
    d.expected_bytes = fs::file_size(file);
    d.sha256 = sha256_file(file);
    return d;
  }

  // Two seconds of espeak-ng speech as 16 kHz mono PCM16, or empty without the tools.
  static std::string spoken_fixture() {
    fs::path raw = dir() / "said.wav";
    fs::path wav = dir() / "said16.wav";
    std::string command = "espeak-ng -w " + raw.string() + " 'take a screenshot of this window' 2>/dev/null && sox " +
                          raw.string() + " -r 16000 -c 1 -b 16 -e signed-integer " + wav.string();
    if (std::system(command.c_str()) != 0) return {};
    return read_file(wav);
  }

  CancelFlag stop;
  CancelFlag cancel;
};

TEST_F(InProcess, LoadsOnceAndTranscribesASpokenFixture) {
  InProcessBackend engine(model(), descriptor_of(model()));
  auto wav = spoken_fixture();
  if (wav.empty()) GTEST_SKIP() << "espeak-ng or sox is missing";
  EXPECT_EQ(engine.infer(wav, std::nullopt, cancel, stop).error(), "Tiny Whisper is not loaded.");
  auto started = engine.start(stop);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(*started);
  EXPECT_FALSE(*engine.start(stop));  // already loaded: the file is not read again
  auto transcript = engine.infer(wav, std::nullopt, cancel, stop);
  ASSERT_TRUE(transcript) << transcript.error();
  for (const auto& word : transcript->words) {
    EXPECT_GE(word.start, 0.0);
    EXPECT_LE(word.start, word.end);
  }
}

TEST_F(InProcess, FileChecksRefuseBeforeLoading) {
  fs::path changed = dir() / "changed.bin";
  fs::copy_file(model(), changed, fs::copy_options::overwrite_existing);
  auto descriptor = descriptor_of(model());
  {
    std::fstream f(changed, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(1000);
    f.put('\x7f');
  }
  InProcessBackend one_byte(changed, descriptor);
  EXPECT_EQ(one_byte.start(stop).error(), "Speech model verification failed. Download it again.");

  auto short_by_one = descriptor;
  short_by_one.expected_bytes -= 1;
  EXPECT_EQ(InProcessBackend(model(), short_by_one).start(stop).error(),
            "Speech model verification failed. Download it again.");
  EXPECT_EQ(InProcessBackend(dir() / "absent.bin", descriptor).start(stop).error(),
            "Download Tiny Whisper in Speech settings first.");
  CancelFlag stopped;
  stopped.cancel();
  EXPECT_EQ(InProcessBackend(model(), descriptor).start(stopped).error(), "Cancelled.");

  // A file that passes the checks but is no model: the library's logged reason is kept.
  fs::path junk = dir() / "junk.bin";
  std::ofstream(junk, std::ios::binary) << "not a model at all";
  auto failed = InProcessBackend(junk, descriptor_of(junk)).start(stop);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Tiny Whisper could not load: ")) << failed.error();
  EXPECT_GT(failed.error().size(), std::string("Tiny Whisper could not load: ").size());
}

TEST_F(InProcess, RecordingLimits) {
  InProcessBackend engine(model(), descriptor_of(model()));
  EXPECT_EQ(engine.infer("nonsense", std::nullopt, cancel, stop).error(), "The recording is not a valid WAV file.");
  std::vector<std::int16_t> too_long(kInProcessMaximumSamples + 1);
  EXPECT_EQ(engine.infer(write_wav(too_long), std::nullopt, cancel, stop).error(),
            "Keep Tiny Whisper recordings under 6 minutes 40 seconds.");
}

TEST_F(InProcess, CancelDuringRecognitionReturnsPromptlyAndKeepsTheModel) {
  InProcessBackend engine(model(), descriptor_of(model()));
  ASSERT_TRUE(engine.start(stop));
  // Three minutes of noise: several windows of work, far longer than the cancel delay.
  const auto noise = testing::noise(180, 1);
  std::chrono::steady_clock::time_point raised;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    raised = std::chrono::steady_clock::now();
    cancel.cancel();
  });
  auto result = engine.infer(write_wav(noise), std::nullopt, cancel, stop);
  auto returned = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cancelled.");
  // Far sooner than the run itself; the bound is loose because test machines are busy.
  EXPECT_LT(returned - raised, std::chrono::seconds(20));
  EXPECT_FALSE(*engine.start(stop));  // still loaded
}

}  // namespace
}  // namespace quorbit::core::speech
