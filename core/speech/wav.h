// WAV recordings handed to speech recognition: a small RIFF reader and writer, the
// rules every recording must meet before it is queued (validate_wav), and Recording,
// the two forms a recording arrives in.
//
// Layout read (little-endian; chunks other than "fmt " and "data" are skipped, odd
// chunk sizes are padded to even):
//   | offset | bytes | field                                                       |
//   |--------|-------|-------------------------------------------------------------|
//   | 0      | 4     | "RIFF"                                                      |
//   | 8      | 4     | "WAVE"                                                      |
//   | 12…    |       | chunks: 4-byte id, u32 size, body                           |
//   | fmt    | 16+   | u16 format (1 PCM integer, 3 float, 0xFFFE extensible with   |
//   |        |       | the sub-format in the first two bytes of its GUID), u16      |
//   |        |       | channels, u32 sample rate, u32 byte rate, u16 block align,   |
//   |        |       | u16 bits per sample                                          |
//   | data   | n     | interleaved samples; must lie wholly inside the file        |
// The writer produces the 44-byte canonical header followed by PCM16 mono samples.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorbit::core::speech {

struct WavHeader {
  std::uint16_t format = 0;  // 1 integer PCM, 3 float (extensible resolved to its sub-format)
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::size_t data_offset = 0;  // byte offset of the first sample
  std::size_t data_size = 0;    // bytes of sample data
  // Samples per channel.
  [[nodiscard]] std::size_t frames() const;
  [[nodiscard]] bool is_integer() const { return format == 1; }
};

// The header, or the reader's sentence ("The WAV file is malformed: …").
[[nodiscard]] std::expected<WavHeader, std::string> parse_wav(std::string_view bytes);
// The samples of a 16-bit integer file, interleaved, or the reader's sentence.
[[nodiscard]] std::expected<std::vector<std::int16_t>, std::string> read_pcm16(std::string_view bytes,
                                                                               const WavHeader& header);
// A mono 16 kHz PCM16 file holding `samples`, written into one buffer of its final size.
[[nodiscard]] std::string write_wav(std::span<const std::int16_t> samples, std::uint32_t sample_rate = 16000);

inline constexpr std::size_t kMinimumSamples = 1'600;      // 0.1 s at 16 kHz
inline constexpr std::size_t kMaximumSamples = 9'600'000;  // 600 s at 16 kHz

// Nothing, or the sentence why speech recognition cannot take these bytes.
[[nodiscard]] std::expected<void, std::string> validate_wav(std::string_view bytes);

// Audio handed to speech recognition: base64 text of a WAV file (from a page) or the
// WAV bytes themselves (from the native recorder).
struct Recording {
  struct Base64 {
    std::string text;
  };
  struct Bytes {
    std::string bytes;
  };
  std::variant<Base64, Bytes> data;

  static Recording from_base64(std::string text) { return {Base64{std::move(text)}}; }
  static Recording from_bytes(std::string bytes) { return {Bytes{std::move(bytes)}}; }
  // The WAV size without decoding: the byte count, or base64 length / 4 × 3.
  [[nodiscard]] std::size_t estimated_size() const;
  // The WAV bytes, or "The recording could not be decoded." for bad base64.
  [[nodiscard]] std::expected<std::string, std::string> wav() const;
};

}  // namespace quorbit::core::speech
