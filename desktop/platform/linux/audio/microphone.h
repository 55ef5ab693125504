// The microphone on the sound server: recordings for voice takes, dictation, the
// microphone test and the editor's takes, with a live level, turned into a 16 kHz mono
// 16-bit WAV for speech recognition.
//
// A recording is a record stream of 32-bit float mono samples at the source's own rate
// (the server converts channels, never the rate), kept in memory (room for 30 s at
// first, at most 600 s; later samples are dropped) and resampled when the WAV is asked
// for. The input is the chosen source when it is connected, else the server's default
// source. There is no second way to record: a stream that cannot start gives its
// sentence.
//
// Standby: one record stream, connected but corked, is kept ready for the input the next
// recording will use, so that a take starts capturing at once; never for a Bluetooth
// input (a corked stream would hold its narrow-band profile). Standby changes run one at
// a time, in order, on a settle thread made on first use: after prepare(), and after each
// recording stops (its stream is corked and kept when it still fits).
//
// Diagnostics of a recording:
//   "{label} · {rate} Hz resampled to 16 kHz · {timing} · first buffer {ms} ms after the request"
// where label is "System default input", "Chosen input", "Chosen input not connected ·
// system default input" or "Chosen input could not start ({error}) · system default
// input", and timing "ready input stream started in {ms} ms" (standby) or "input stream
// opened in {ms} ms, started in {ms} ms"; "· no audio yet" until the first buffer.
//
// Threading: thread-safe. Recordings may be read, levelled and stopped from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/time/time.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform::linux_platform::audio {

class Microphone {
 public:
  // `clock`: what the sound server's waits run on.
  explicit Microphone(std::shared_ptr<core::Clock> clock = core::shared_system_clock());
  ~Microphone();
  Microphone(const Microphone&) = delete;
  Microphone& operator=(const Microphone&) = delete;

  Result<std::shared_ptr<AudioRecording>> start(std::optional<std::string> chosen);
  // Records the choice for the next recording and prepares its standby stream.
  void prepare(std::optional<std::string> chosen);
  // The inputs that are no monitor of an output, in the server's order.
  Result<std::vector<MicrophoneDevice>> microphones();
  // Whether the server answers and has an input to record from.
  bool available();

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

// Samples at `rate` resampled to 16 kHz with a windowed-sinc filter: cutoff 0.45 ×
// min(rate, 16 kHz), a half-width of ceil(12 / (2 × cutoff)) input samples and 513
// phases; each output is normalised by the sum of the coefficients used, clamped to
// -1..1 and scaled by 32,767. floor(count × 16,000 / rate) samples come out.
std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, double rate);

}  // namespace quorbit::platform::linux_platform::audio
