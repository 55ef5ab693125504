// The WAV-file microphone. See wav_microphone.h.
#include "desktop/platform/null/wav_microphone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/speech/wav.h"

namespace quorbit::platform {

namespace {

// Plays a WAV file as if it were being recorded: the position is computed from the clock at each
// call rather than advanced by a thread. start() checks the format and loads the samples,
// heard_locked() turns elapsed time into a sample count, and the level, length and wav() calls
// work from that count. stop() freezes the time, which wav() requires first.
constexpr std::uint32_t sample_rate = 16'000;

}  // namespace

double decibels(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return -160;
  double sum = 0;
  // Squares are summed as doubles, since a long run of 16-bit squares would overflow an int.
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  // Dividing by 32768 makes full scale 1.0: samples all at 16384 give 0.5, about -6 dB.
  double rms = std::sqrt(sum / double(count)) / 32768.0;
  if (!(rms > 0)) return -160;
  return std::max(-160.0, 20 * std::log10(rms));
}

// clock_ must stay declared before started_: members initialise in declaration order, and started_
// calls the member because the parameter has been moved from.
WavFileRecording::WavFileRecording(std::vector<std::int16_t> samples, std::string name, Clock clock)
    : samples_(std::move(samples)), name_(std::move(name)), clock_(std::move(clock)), started_(clock_()) {}

Result<std::shared_ptr<WavFileRecording>> WavFileRecording::start(std::string_view wav_bytes, std::string name,
                                                                  Clock clock) {
  auto header = core::speech::parse_wav(wav_bytes);
  if (!header) return std::unexpected(PlatformError::native(header.error()));
  if (header->sample_rate != sample_rate || header->channels != 1 || header->bits_per_sample != 16 ||
      !header->is_integer())
    return std::unexpected(PlatformError::native("The test microphone needs a mono 16 kHz 16-bit WAV file."));
  auto samples = core::speech::read_pcm16(wav_bytes, *header);
  if (!samples) return std::unexpected(PlatformError::native(samples.error()));
  return std::make_shared<WavFileRecording>(std::move(*samples), std::move(name), std::move(clock));
}

// Nullopt means no test microphone was asked for; a named file that cannot be opened or used is an
// error instead.
std::optional<Result<std::shared_ptr<AudioRecording>>> WavFileRecording::from_environment() {
  const char* path = std::getenv("QUORBIT_MICROPHONE_WAV");
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(PlatformError::native(fmt::format("Could not open the test microphone {}.", path)));
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto started = start(bytes, path);
  if (!started) return std::unexpected(started.error());
  return std::shared_ptr<AudioRecording>(std::move(*started));
}

// Converts time since the start to samples, capped at the file's length: 250,000 microseconds give
// 4,000 samples. A clock at or before the start gives 0, which also keeps a negative value out of
// the unsigned cast.
std::size_t WavFileRecording::heard_locked() const {
  auto now = stopped_.value_or(clock_());
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - started_).count();
  if (micros <= 0) return 0;
  auto heard = static_cast<std::size_t>(micros * sample_rate / 1'000'000);
  return std::min(heard, samples_.size());
}

double WavFileRecording::elapsed() {
  std::lock_guard lock(mutex_);
  return double(heard_locked()) / sample_rate;
}

std::string WavFileRecording::startup_diagnostics() {
  return fmt::format("Test microphone {} · {} samples at 16 kHz · started at once", name_, samples_.size());
}

double WavFileRecording::average_power() {
  std::lock_guard lock(mutex_);
  std::size_t heard = heard_locked();
  // Keeps its own position, apart from level()'s, so neither reading consumes the other's samples.
  // Without new samples the previous power is repeated.
  if (heard > power_read_) {
    last_power_ = decibels(samples_.data() + power_read_, heard - power_read_);
    power_read_ = heard;
  }
  return last_power_;
}

std::optional<double> WavFileRecording::level() {
  std::lock_guard lock(mutex_);
  std::size_t heard = heard_locked();
  // Returning here also keeps the subtraction below from wrapping around.
  if (heard <= level_read_) return std::nullopt;
  double db = decibels(samples_.data() + level_read_, heard - level_read_);
  level_read_ = heard;
  return db;
}

void WavFileRecording::stop() {
  std::lock_guard lock(mutex_);
  // The first stop wins; a later call does not lengthen the recording.
  if (!stopped_) stopped_ = clock_();
}

Result<std::string> WavFileRecording::wav() {
  std::lock_guard lock(mutex_);
  if (!stopped_) return std::unexpected(PlatformError::native("The recording is still running."));
  return core::speech::write_wav(std::span<const std::int16_t>(samples_.data(), heard_locked()));
}

}  // namespace quorbit::platform
