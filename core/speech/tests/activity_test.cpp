// The speech activity detector, on fixed readings and on recordings made with
// espeak-ng and sox.
#include "core/speech/activity.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quorbit::core::speech::activity {
namespace {

using D = SpeechActivityDetector;

TEST(SpeechActivityDetector, DecidesFromReadings) {
  const std::vector<double> speech = {-60, -60, -60, -60, -60, -30, -30, -30, -30, -30};
  const std::vector<double> four_loud = {-60, -60, -60, -60, -60, -60, -30, -30, -30, -30};
  struct Case {
    std::vector<double> levels;
    bool speech;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, false},                             // too few readings
      {std::vector<double>(10, -50), false},             // peak below the silence ceiling
      {speech, true},                                    // quiet peak far above the floor
      {four_loud, false},                                // only four loud readings
      {std::vector<double>(10, -20), false},             // loud but flat
      {{-60, -60, -40, -40, -40, -40, -40}, true},       // -40 is 20 dB above the floor
      {{-48, -48, -40, -40, -40, -40, -40}, false},      // loud readings, peak only 8 dB above
      {{-80, -80, -20, -20, -20, -20, -20, nan}, true},  // NaN ignored for the peak
      {{nan, nan, nan, nan, nan}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(D::contains_speech(c.levels), c.speech) << D::summary(c.levels);
  EXPECT_EQ(D::summary(speech), "peak -30 dB, floor -60 dB, 10 frames");
  EXPECT_EQ(D::summary({}), "no audio");
}

TEST(SpeechActivityDetector, NoiseFloorIsTheTwentiethPercentile) {
  EXPECT_EQ(D::noise_floor({}), std::nullopt);
  EXPECT_EQ(D::noise_floor(std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}), 2.0);
  EXPECT_EQ(D::noise_floor(std::vector<double>{4, 3, 2, 1}), 1.0);
  EXPECT_EQ(D::noise_floor(std::vector<double>{5, 4, 3, 2, 1}), 2.0);
  EXPECT_EQ(D::noise_floor(std::vector<double>{-1}), -1.0);
  // Negative NaN sorts first, positive NaN last.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto floor = D::noise_floor(std::vector<double>{-nan, 3, 2, 1, nan});
  ASSERT_TRUE(floor);
  EXPECT_EQ(*floor, 1.0);
}

// Levels as a recorder's meter reports them: the RMS of each 50 ms of 16 kHz signed
// 16-bit samples in dBFS, floored at -160 dB.
std::vector<double> meter(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::array<char, 2> pair{};
  while (in.read(pair.data(), 2)) {
    samples.push_back(
        static_cast<std::int16_t>(static_cast<std::uint8_t>(pair[0]) | (static_cast<std::uint8_t>(pair[1]) << 8)));
  }
  std::vector<double> levels;
  constexpr std::size_t kWindow = 800;
  for (std::size_t i = 0; i + kWindow <= samples.size(); i += kWindow) {
    double sum = 0;
    for (std::size_t k = i; k < i + kWindow; ++k) sum += std::pow(samples[k] / 32768.0, 2);
    double rms = std::sqrt(sum / kWindow);
    levels.push_back(rms > 0 ? std::max(-160.0, 20 * std::log10(rms)) : -160.0);
  }
  return levels;
}

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SpeechActivityDetector, TellsASpokenRecordingFromASilentOne) {
  if (!have("espeak-ng") || !have("sox")) GTEST_SKIP() << "espeak-ng and sox are needed for the recorded fixtures";
  auto dir = std::filesystem::temp_directory_path() / ("quorbit-vad-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto spoken_wav = dir / "spoken.wav";
  const auto padded = dir / "padded.raw";
  const auto spoken = dir / "spoken.raw";
  const auto room = dir / "room.raw";
  const std::string raw = " -r 16000 -c 1 -b 16 -e signed-integer -t raw ";
  auto run = [](const std::string& command) { return std::system(command.c_str()); };
  ASSERT_EQ(run("espeak-ng -w " + spoken_wav.string() + " 'Take a screenshot of this window please'"), 0);
  // Quiet room noise alone, and the sentence with half a second of it on each side.
  ASSERT_EQ(run("sox -q -n" + raw + room.string() + " synth 4 whitenoise vol 0.002"), 0);
  ASSERT_EQ(run("sox -q " + spoken_wav.string() + raw + padded.string() + " pad 0.5 0.5"), 0);
  ASSERT_EQ(run("sox -q -m" + raw + padded.string() + raw + room.string() + raw + spoken.string()), 0);

  auto spoken_levels = meter(spoken);
  auto room_levels = meter(room);
  ASSERT_GT(spoken_levels.size(), 20u);
  ASSERT_GT(room_levels.size(), 20u);
  EXPECT_TRUE(D::contains_speech(spoken_levels)) << D::summary(spoken_levels);
  EXPECT_FALSE(D::contains_speech(room_levels)) << D::summary(room_levels);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::core::speech::activity
