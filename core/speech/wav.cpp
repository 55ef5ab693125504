// The WAV reader, writer and recording rules; the layout is described in wav.h.
#include "core/speech/wav.h"

#include <cstring>

#include "core/ids/ids.h"

namespace quorbit::core::speech {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Little-endian: bytes 80 3E give 0x3E80, 16000. The casts to unsigned char stop a byte of 0x80 or
// more from being sign-extended over the other half. The caller makes sure that at + 1 lies inside
// the view.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::unexpected<std::string> malformed(std::string_view why) {
  return std::unexpected("The WAV file is malformed: " + std::string(why) + ".");
}

}  // namespace

// Bits are rounded up to whole bytes, so 12-bit stereo takes 2 * 2 = 4 bytes per frame. A partial
// frame at the end is not counted, and a header without channels or sample size gives 0 instead of
// dividing by zero.
std::size_t WavHeader::frames() const {
  std::size_t frame_bytes = static_cast<std::size_t>(channels) * ((bits_per_sample + 7) / 8);
  return frame_bytes == 0 ? 0 : data_size / frame_bytes;
}

std::expected<WavHeader, std::string> parse_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    return malformed("no RIFF WAVE header");
  WavHeader header;
  bool have_format = false;
  std::size_t at = 12;
  // A chunk header needs 8 bytes; fewer left over end the walk, and the error after the loop then
  // tells which chunk was never found.
  while (at + 8 <= bytes.size()) {
    std::string_view id = bytes.substr(at, 4);
    std::size_t size = u32(bytes, at + 4);
    std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + size > bytes.size()) return malformed("the format chunk is too short");
      header.format = u16(bytes, body);
      header.channels = u16(bytes, body + 2);
      header.sample_rate = u32(bytes, body + 4);
      header.bits_per_sample = u16(bytes, body + 14);
      if (header.format == kFormatExtensible) {
        if (size < 40) return malformed("the extensible format chunk is too short");
        // The sub-format follows 16 bytes of basic fields, a 2-byte extension size, 2 bytes of
        // valid bits and a 4-byte channel mask: 16 + 2 + 2 + 4 = 24. Storing it over the
        // extensible marker lets is_integer work for both kinds of header.
        header.format = u16(bytes, body + 24);
      }
      have_format = true;
    } else if (id == "data") {
      // The walk returns at the first data chunk, so a format chunk placed after it would never be
      // read.
      if (!have_format) return malformed("the data chunk comes before the format chunk");
      if (body + size > bytes.size()) return malformed("the data chunk runs past the end of the file");
      header.data_offset = body;
      header.data_size = size;
      if (header.channels == 0 || header.bits_per_sample == 0) return malformed("no channels or sample size");
      return header;
    }
    // A chunk with an odd size is followed by one padding byte: size 5 advances by 8 + 5 + 1 = 14.
    // Without it each later id would be read one byte too early.
    at = body + size + (size & 1);
  }
  return malformed(have_format ? "no data chunk" : "no format chunk");
}

// Expects the header that parse_wav returned for these same bytes, because the data range is
// checked there and not again here. An odd last byte is dropped: 5 data bytes give 2 samples.
std::expected<std::vector<std::int16_t>, std::string> read_pcm16(std::string_view bytes, const WavHeader& header) {
  if (!header.is_integer() || header.bits_per_sample != 16)
    return std::unexpected(std::string("The WAV file does not hold 16-bit integer samples."));
  std::vector<std::int16_t> samples(header.data_size / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(u16(bytes, header.data_offset + 2 * i));
  return samples;
}

std::string write_wav(std::span<const std::int16_t> samples, std::uint32_t sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8 leading bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36. For 1,600 samples it is 3,236, in a file of 3,244 bytes.
  put32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, kFormatPcm);
  put16(out, 1);
  put32(out, sample_rate);
  // Byte rate, block align and bits per sample must agree: one channel of 2 bytes gives 32,000
  // bytes per second at 16 kHz.
  put32(out, sample_rate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, data_bytes);
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

// The format is checked before the length because the limits count samples and mean seconds only
// at 16 kHz. Both limits are inclusive: exactly 1,600 and exactly 9,600,000 samples pass. The
// reader's detailed reason is replaced by one general sentence.
std::expected<void, std::string> validate_wav(std::string_view bytes) {
  auto header = parse_wav(bytes);
  if (!header) return std::unexpected(std::string("The recording is not a valid WAV file."));
  if (header->sample_rate != 16000 || header->channels != 1 || header->bits_per_sample != 16 || !header->is_integer())
    return std::unexpected(std::string("Speech recognition requires mono 16 kHz PCM16 audio."));
  if (header->frames() < kMinimumSamples)
    return std::unexpected(std::string("The recording is too short. Hold Record while speaking."));
  if (header->frames() > kMaximumSamples)
    return std::unexpected(std::string("Keep voice instructions under ten minutes."));
  return {};
}

std::size_t Recording::estimated_size() const {
  if (const auto* raw = std::get_if<Bytes>(&data)) return raw->bytes.size();
  // Padding is counted as data, so "QUI=" is estimated at 3 bytes though it decodes to 2.
  return std::get<Base64>(data).text.size() / 4 * 3;
}

std::expected<std::string, std::string> Recording::wav() const {
  if (const auto* raw = std::get_if<Bytes>(&data)) return raw->bytes;
  auto decoded = base64_decode(std::get<Base64>(data).text);
  if (!decoded) return std::unexpected(std::string("The recording could not be decoded."));
  return std::move(*decoded);
}

}  // namespace quorbit::core::speech
