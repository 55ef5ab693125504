// The WAV reader and writer, and the rules a recording must meet.
#include "core/speech/wav.h"

#include <gtest/gtest.h>

#include "core/ids/ids.h"

namespace quorbit::core::speech {
namespace {

// A header for `frames` samples per channel with the given format, data left zeroed.
std::string wav_of(std::size_t frames, std::uint32_t rate = 16000, std::uint16_t channels = 1, std::uint16_t bits = 16,
                   std::uint16_t format = 1) {
  // Starts from the 44-byte header of an empty file and patches fields in place. The RIFF size at
  // offset 4 keeps the value for an empty file.
  std::string out = write_wav({}, rate);
  const std::size_t data = frames * channels * (bits / 8);
  // Writes the low n bytes of v, least significant first, as WAV requires: 44100 (0xAC44) becomes
  // 44 AC 00 00.
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(20, format, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(34, bits, 2);
  put(40, static_cast<std::uint32_t>(data), 4);
  // The buffer grows to the length written at offset 40, so header and contents agree unless a
  // test breaks that on purpose.
  out.resize(44 + data);
  return out;
}

TEST(Wav, WrittenFileReadsBackWithItsSamples) {
  // Includes both ends of the 16-bit range, where a sign or byte-order mistake would show.
  std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768};
  auto bytes = write_wav(samples);
  EXPECT_EQ(bytes.size(), 44u + 10u);
  auto header = parse_wav(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frames(), 5u);
  EXPECT_EQ(*read_pcm16(bytes, *header), samples);
}

TEST(Wav, SkipsUnknownChunksAndPaddingBeforeTheData) {
  auto bytes = write_wav(std::vector<std::int16_t>{7, 8});
  // The explicit length is needed because the text contains zero bytes. The literal is split so
  // that "abc" is not read as further hex digits of the escape before it.
  std::string list(
      "LIST\x03\x00\x00\x00"
      "abc\x00",
      12);  // odd size, one pad byte
  // Offset 36 is where the data chunk begins, right after the format chunk. The reader has to step
  // over 8 + 3 + 1 bytes; without the pad byte it would look for the next chunk one byte early.
  bytes.insert(36, list);
  auto header = parse_wav(bytes);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(*read_pcm16(bytes, *header), (std::vector<std::int16_t>{7, 8}));
}

// Both limits are inclusive: 1600 frames is a tenth of a second and 9,600,000 is ten minutes, with
// one frame less or more refused. Each format case changes a single property of the shortest valid
// recording.
TEST(Wav, RecordingRules) {
  const std::string bad = "The recording is not a valid WAV file.";
  const std::string format = "Speech recognition requires mono 16 kHz PCM16 audio.";
  const std::string short_ = "The recording is too short. Hold Record while speaking.";
  const std::string long_ = "Keep voice instructions under ten minutes.";
  auto truncated = wav_of(1600);
  // The header still promises 3200 data bytes, but 3199 are present.
  truncated.pop_back();
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> error;
  } cases[] = {
      {"shortest", wav_of(1600), std::nullopt},
      {"longest", wav_of(9'600'000), std::nullopt},
      {"one short", wav_of(1599), short_},
      {"one long", wav_of(9'600'001), long_},
      {"stereo", wav_of(1600, 16000, 2), format},
      {"44.1 kHz", wav_of(1600, 44100), format},
      {"8-bit", wav_of(1600, 16000, 1, 8), format},
      {"float", wav_of(1600, 16000, 1, 16, 3), format},
      {"not RIFF", "hello", bad},
      {"data past the end", truncated, bad},
  };
  for (const auto& c : cases) {
    auto result = validate_wav(c.bytes);
    // An unexpected success compares as an empty string and so fails with the case name. In the
    // other branch error() is evaluated only when the expectation fails, so it is not read from a
    // successful result.
    if (c.error)
      EXPECT_EQ(result ? "" : result.error(), *c.error) << c.name;
    else
      EXPECT_TRUE(result) << c.name << ": " << result.error();
  }
}

// The estimate comes from the base64 length, three bytes for four characters: 26,000,004
// characters give 19,500,003. This lets a size limit be applied without decoding.
TEST(Wav, RecordingFormsAndSizeEstimate) {
  auto wav = write_wav(std::vector<std::int16_t>(3, 5));
  EXPECT_EQ(Recording::from_bytes(wav).wav().value(), wav);
  EXPECT_EQ(Recording::from_base64(base64_encode(wav)).wav().value(), wav);
  EXPECT_EQ(Recording::from_base64("not base64!").wav().error(), "The recording could not be decoded.");
  EXPECT_EQ(Recording::from_base64(std::string(26'000'004, 'A')).estimated_size(), 19'500'003u);
  EXPECT_EQ(Recording::from_base64(std::string(26'000'000, 'A')).estimated_size(), 19'500'000u);
}

}  // namespace
}  // namespace quorbit::core::speech
