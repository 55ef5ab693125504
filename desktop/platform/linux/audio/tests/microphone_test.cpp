// The microphone on a private sound server, and its resampling filter.
#include "desktop/platform/linux/audio/microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "core/speech/wav.h"
#include "tests/support/sound_server.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace quorbit::platform::linux_platform::audio {
namespace {

using namespace std::chrono_literals;
using test_support::SoundServer;
using test_support::TestFolder;

// Checks the resampling to 16 kHz with computed signals, then the whole microphone path against a
// private sound server. The server tests play a tone into a sink whose monitor is the default
// source, so what is recorded is known in advance. They read the level, the WAV and the
// diagnostics text, which tells how the input was chosen and whether its stream was newly opened
// or already standing by. The last test points the client at a server that does not exist.
std::vector<float> sine(double rate, double frequency, double seconds, double amplitude = 0.5) {
  std::vector<float> out(std::size_t(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
  return out;
}

// The level as a share of full scale, so a sine of amplitude 0.5 gives about 0.354. No samples
// count as silence, which avoids dividing by zero.
double rms(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (auto s : samples) sum += double(s) * double(s);
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32767;
}

TEST(Resampling, LengthsLevelsAndTheBandLimit) {
  struct Case {
    double rate;
    std::size_t in, out;
  };
  // The length is rounded down: 2 samples at 48 kHz would be 0.67 of one at 16 kHz and give none.
  // The 8 kHz case goes the other way and doubles 800 samples to 1,600.
  for (auto c : {Case{48000, 48000, 16000}, Case{44100, 44100, 16000}, Case{16000, 1600, 1600}, Case{8000, 800, 1600},
                 Case{48000, 2, 0}}) {
    // A constant full-scale signal shows an error in the filter's weights at once, as each output
    // sample must be the full 32,767.
    std::vector<float> full(c.in, 1.0F);
    auto out = resample_to_16k(full, c.rate);
    ASSERT_EQ(out.size(), c.out) << c.rate;
    // Normalised by the coefficients used: a full-scale level stays full scale, edges too.
    for (auto s : out) EXPECT_EQ(s, 32767) << c.rate;
  }
  // A rate that is zero or not a number gives no samples.
  EXPECT_TRUE(resample_to_16k(std::vector<float>(10, 0.5F), 0).empty());
  EXPECT_TRUE(resample_to_16k(std::vector<float>(10, 0.5F), std::nan("")).empty());

  // A 1 kHz tone passes at its level; 12 kHz, above the 8 kHz limit of 16 kHz audio, is
  // filtered out instead of folding back as a 4 kHz tone.
  auto kept = resample_to_16k(sine(48000, 1000, 1), 48000);
  // Leaves out 200 samples at each end of the 16,000, where the filter reaches past the signal and
  // the level is not typical.
  EXPECT_NEAR(rms(std::span(kept).subspan(200, 15600)), 0.5 / std::sqrt(2.0), 0.01);
  auto folded = resample_to_16k(sine(48000, 12000, 1), 48000);
  EXPECT_LT(rms(std::span(folded).subspan(200, 15600)), 0.01);
}

class SoundServerTest : public ::testing::Test {
 protected:
  TestFolder folder{"microphone"};
  // Declared after folder because it is built from the folder's path; the reverse order of
  // destruction ends the server before the folder.
  SoundServer server{folder.path()};

  void SetUp() override {
    ASSERT_TRUE(server.ready()) << "the private sound server did not start";
    tone = folder.path() / "tone.wav";
    // One second of 440 Hz, mono, 16 bits, at 48 kHz and half scale. The rate differs from 16 kHz,
    // so the recording has to be resampled.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 " + tone.string() + " synth 1.0 sine 440 vol 0.5").c_str()), 0);
  }

  // Plays the tone into the "mic" sink, whose monitor is the default source.
  void play() { ASSERT_EQ(server.run("paplay --device=mic " + tone.string()), 0); }

  // Set in SetUp(), since its path depends on the folder.
  std::filesystem::path tone;
};

TEST_F(SoundServerTest, A48kHzSourceBecomesA16kHzWavOfTheSameLength) {
  Microphone microphone;
  auto started = microphone.start(std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  auto recording = *started;
  // Read before the tone is played: there is no level yet, and the average stands at its floor.
  EXPECT_EQ(recording->level(), std::nullopt);
  EXPECT_EQ(recording->average_power(), -160);
  play();
  // The tone is heard (each reading of the level is the audio's since the last one), and
  // the whole second of it has come in.
  std::optional<double> level;
  (void)test_support::wait_until([&] {
    // Keeps the loudest reading, because a later one may cover just the silence after the tone.
    if (auto now = recording->level(); now && (!level || *now > *level)) level = now;
    // Both are needed: a loud reading can come early in the tone, while the checks below want more
    // than a second of audio.
    return level && *level > -20 && recording->elapsed() > 1.0;
  });
  ASSERT_TRUE(level);
  EXPECT_GT(*level, -20) << "the tone at half scale is heard";
  recording->stop();
  // Taken after stop(), so the length no longer grows and can be compared with the frames in the
  // WAV.
  double seconds = recording->elapsed();
  EXPECT_GT(seconds, 1.0);
  recording->stop();  // twice does nothing

  auto wav = recording->wav();
  ASSERT_TRUE(wav);
  auto header = core::speech::parse_wav(*wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->sample_rate, 16000u);
  EXPECT_EQ(header->channels, 1u);
  EXPECT_EQ(header->bits_per_sample, 16u);
  // The small addition keeps a product that falls just under a whole number from losing a frame:
  // 19,999.9999999 counts as 20,000, the length of 1.25 seconds.
  EXPECT_EQ(header->frames(), std::size_t(std::floor(seconds * 16000 + 1e-6)));
  EXPECT_TRUE(recording->startup_diagnostics().starts_with("System default input · 48000 Hz resampled to 16 kHz · "))
      << recording->startup_diagnostics();
  EXPECT_NE(recording->startup_diagnostics().find("first buffer"), std::string::npos);
}

TEST_F(SoundServerTest, ChosenInputsStandbyAndTheList) {
  // Adds a source that is not the monitor of a sink, so the list has one real input to show beside
  // the monitors.
  ASSERT_EQ(server.run("pactl load-module module-null-source source_name=desk_mic >/dev/null"), 0);
  Microphone microphone;
  auto listed = microphone.microphones();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u) << "monitors are no microphones";
  EXPECT_EQ(listed->front().id, "desk_mic");
  EXPECT_TRUE(microphone.available());

  // An input that isn't there does not fail the start; the default is recorded and the diagnostics
  // say so.
  auto absent = microphone.start("unplugged-headset");
  ASSERT_TRUE(absent);
  EXPECT_TRUE((*absent)->startup_diagnostics().starts_with("Chosen input not connected · system default input · "));
  (*absent)->stop();

  // The id is found in spite of the spaces around it and the different case.
  auto chosen = microphone.start(" DESK_MIC ");
  ASSERT_TRUE(chosen);
  EXPECT_TRUE((*chosen)->startup_diagnostics().starts_with("Chosen input · ")) << (*chosen)->startup_diagnostics();
  // No standby was prepared for this input, so its stream had to be opened.
  EXPECT_NE((*chosen)->startup_diagnostics().find("input stream opened in"), std::string::npos);
  (*chosen)->stop();

  // After prepare, the next recording starts on the corked standby stream.
  microphone.prepare(std::nullopt);
  std::string diagnostics;
  // The standby stream may not be ready for the first attempt, so recordings are started and
  // stopped until one reports it, for up to five seconds.
  ASSERT_TRUE(SoundServer::wait(
      [&] {
        auto next = microphone.start(std::nullopt);
        if (!next) return false;
        diagnostics = (*next)->startup_diagnostics();
        (*next)->stop();
        return diagnostics.find("ready input stream started in") != std::string::npos;
      },
      5s))
      << diagnostics;
  // The text is that of the last attempt, the one that met the condition.
  EXPECT_EQ(diagnostics.find("input stream opened in"), std::string::npos);
}

TEST(SoundServerAbsent, NoServerIsNoMicrophone) {
  // The client library reads this variable when connecting, and the path leads to no socket.
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  Microphone microphone;
  auto started = microphone.start(std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(), "capture failed: Microphone permission is required to record.");
  EXPECT_FALSE(microphone.available());
  auto listed = microphone.microphones();
  // Having no server is an empty list and not an error, unlike start(), which fails.
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // The environment is shared by the whole process, so tests that run later would otherwise see
  // this address.
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace quorbit::platform::linux_platform::audio
