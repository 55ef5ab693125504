// Voice trimming: the frame rules over a scripted detector (exact boundaries), and the
// built-in detector on spoken audio with silence around it.
#include "core/speech/vad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/speech/wav.h"

namespace quorbit::core::speech::vad {
namespace {

namespace fs = std::filesystem;

// Rates frame i with ratings(i).
DetectorFactory scripted(std::function<float(std::size_t)> ratings) {
  class Scripted final : public Detector {
   public:
    explicit Scripted(std::function<float(std::size_t)> f) : f_(std::move(f)) {}
    // The audio is ignored and the call count serves as the frame number, so the ratings line up
    // as long as frames are rated once and in order.
    float rate(std::span<const std::int16_t, kFrame>) override { return f_(next_++); }

   private:
    std::function<float(std::size_t)> f_;
    std::size_t next_ = 0;
  };
  // Each call of the factory makes a detector that counts from frame 0 again, with its own copy of
  // the ratings.
  return [ratings] { return std::make_unique<Scripted>(ratings); };
}

// A recording whose sample i holds i (mod 30000), so a kept span shows where it began.
std::string numbered(std::size_t n) {
  std::vector<std::int16_t> samples(n);
  // The modulus keeps the values within the 16-bit range, whose top is 32767.
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::int16_t>(i % 30000);
  return write_wav(samples);
}

// Both results are dereferenced unchecked, so the input must be a valid PCM16 WAV.
std::vector<std::int16_t> samples_of(const std::string& wav) { return *read_pcm16(wav, *parse_wav(wav)); }

// Both ends are inclusive: between(0, 9) rates ten frames as voice.
auto between(std::size_t from, std::size_t to, float inside = 0.9F, float outside = 0.0F) {
  return [=](std::size_t i) { return i >= from && i <= to ? inside : outside; };
}

// A frame is 256 samples, so 2559 samples fall one short of a tenth frame. Nine high ratings
// followed by 0.59 do not confirm voice, while ten at exactly 0.6 do, so the threshold itself
// counts.
TEST(Vad, ConfirmationNeedsTenFramesAtSixTenths) {
  EXPECT_EQ(voice(numbered(2559), scripted(between(0, 100))).value(), std::nullopt);  // nine whole frames
  auto nine_then_dip = [](std::size_t i) { return i < 9 ? 0.9F : (i == 9 ? 0.59F : 0.0F); };
  EXPECT_EQ(voice(numbered(100 * kFrame), scripted(nine_then_dip)).value(), std::nullopt);
  auto ten_at_exactly = voice(numbered(100 * kFrame), scripted(between(60, 69, 0.6F)));
  ASSERT_TRUE(ten_at_exactly.value());
}

// The lead-in is 20 frames: voice first heard in frame 50 is kept from frame 30, and voice in
// frame 5 from frame 0, as nothing earlier exists. The tail is 30 frames past the last voiced one.
// For first = 50 the last voiced frame is 70, the span ends at frame 101, and 71 frames remain.
TEST(Vad, SpanStartsWithALeadInCutToTheFramesThatExist) {
  struct Case {
    std::size_t first;
    std::int16_t kept_from;
  } cases[] = {{0, 0}, {5, 0}, {50, 30 * 256}};
  for (auto c : cases) {
    auto got = voice(numbered(200 * kFrame), scripted(between(c.first, c.first + 20))).value();
    ASSERT_TRUE(got) << c.first;
    auto kept = samples_of(got->wav);
    EXPECT_EQ(kept.front(), c.kept_from) << c.first;
    EXPECT_EQ(kept.size(), (c.first + 20 + 31) * kFrame - static_cast<std::size_t>(c.kept_from)) << c.first;
  }
}

TEST(Vad, VoiceNearTheEndKeepsThePartialFrame) {
  // One hundred whole frames and 100 loose samples, 25,700 in total.
  const std::size_t n = 100 * kFrame + 100;
  auto got = voice(numbered(n), scripted(between(0, 90))).value();
  ASSERT_TRUE(got);
  // Nothing is cut at the start and the tail runs past the last whole frame: too little
  // is removed, so the input comes back as it was.
  EXPECT_EQ(got->wav, numbered(n));
  // Voice from frame 60 starts the span at frame 40, which removes 10,240 samples, enough for a
  // cut. The tail would reach frame 121, past the end, so the loose samples stay and 15,460 are
  // kept.
  auto later = voice(numbered(n), scripted(between(60, 90))).value();
  ASSERT_TRUE(later);
  auto kept = samples_of(later->wav);
  EXPECT_EQ(kept.size(), n - 40 * kFrame);
  EXPECT_EQ(static_cast<std::size_t>(kept.back()), (n - 1) % 30000);
}

// Three tenths of a second is 4800 samples at 16 kHz. With 4799 samples after the span the
// recording comes back whole; with 4800 it is cut to 10,240 samples, or 0.64 seconds.
TEST(Vad, CutsOfLessThanThreeTenthsOfASecondAreNotMade) {
  // Voice in frames 0–9: the span ends at 40 frames (10,240 samples).
  auto unchanged = voice(numbered(10240 + 4799), scripted(between(0, 9))).value();
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->wav, numbered(10240 + 4799));
  EXPECT_DOUBLE_EQ(unchanged->kept_seconds, unchanged->recorded_seconds);

  auto cut = voice(numbered(10240 + 4800), scripted(between(0, 9))).value();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->wav.size(), 44u + 2 * 10240);
  EXPECT_DOUBLE_EQ(cut->kept_seconds, 0.64);
  EXPECT_DOUBLE_EQ(cut->recorded_seconds, 15040.0 / 16000.0);
}

// No detector is passed here, and the errors are those of WAV validation: 1000 samples is below
// the minimum of 1600.
TEST(Vad, RecordingRulesComeFirst) {
  EXPECT_EQ(voice("RIFF").error(), "The recording is not a valid WAV file.");
  EXPECT_EQ(voice(numbered(1000)).error(), "The recording is too short. Hold Record while speaking.");
}

TEST(Vad, BuiltInDetectorTrimsSilenceAroundSpeech) {
  // Three seconds of pure silence is a successful result that holds no voice, not an error.
  EXPECT_EQ(voice(write_wav(std::vector<std::int16_t>(48000))).value(), std::nullopt);

  fs::path dir = fs::temp_directory_path() / ("speech-vad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The padding adds two seconds of silence on both sides. The && makes the command fail if either
  // tool fails.
  std::string command = "espeak-ng -w " + (dir / "raw.wav").string() + " 'copy the selected text' 2>/dev/null && sox " +
                        (dir / "raw.wav").string() + " -r 16000 -c 1 -b 16 -e signed-integer " +
                        (dir / "padded.wav").string() + " pad 2 2";
  if (std::system(command.c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "espeak-ng or sox is missing";
  }
  std::ifstream in(dir / "padded.wav", std::ios::binary);
  std::string wav{std::istreambuf_iterator<char>(in), {}};
  // Removed before the assertions, since a failing ASSERT returns at once and would leave the
  // directory behind.
  fs::remove_all(dir);
  auto got = voice(wav);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  // Of the four padded seconds, the lead-in (20 frames, 0.32 s) and the tail (30 frames, 0.48 s)
  // may stay, which still leaves more than three to remove.
  EXPECT_LT((*got)->kept_seconds, (*got)->recorded_seconds - 3.0);
  EXPECT_GT((*got)->kept_seconds, 0.5);
}

}  // namespace
}  // namespace quorbit::core::speech::vad
