// The microphone of a machine without one: a WAV file that is "heard" at its own pace.
// A recording started on it receives the file's samples as time passes (16,000 a
// second) until the file ends; stopping keeps what was heard so far, and wav() returns
// exactly that. Levels are measured on the samples heard since the previous reading,
// like a real input's.
//
// A platform without a display starts one for start_audio_recording when QUORBIT_MICROPHONE_WAV
// names a mono 16 kHz 16-bit WAV file (tests, and machines without sound); a test may
// also hand one to the platform with its own clock.
//
// Threading: thread-safe; one mutex guards the position and the stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/platform/audio.h"

namespace quorbit::platform {

class WavFileRecording final : public AudioRecording {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The recording of a WAV file's bytes, started now; the file must be mono 16 kHz
  // 16-bit integer PCM.
  static Result<std::shared_ptr<WavFileRecording>> start(std::string_view wav_bytes, std::string name,
                                                         Clock clock = std::chrono::steady_clock::now);
  // The same for the file named by QUORBIT_MICROPHONE_WAV; nullopt when it is not set.
  static std::optional<Result<std::shared_ptr<AudioRecording>>> from_environment();

  double elapsed() override;
  std::string startup_diagnostics() override;
  double average_power() override;
  std::optional<double> level() override;
  void stop() override;
  Result<std::string> wav() override;

  WavFileRecording(std::vector<std::int16_t> samples, std::string name, Clock clock);

 private:
  // Samples heard by now (or by the stop); caller holds mutex_.
  std::size_t heard_locked() const;

  const std::vector<std::int16_t> samples_;  // the whole file, 16 kHz mono
  const std::string name_;                   // the file's name, for the diagnostics
  const Clock clock_;
  const std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;                                      // guards the four below
  std::optional<std::chrono::steady_clock::time_point> stopped_;  // when stop() was called
  std::size_t level_read_ = 0;                                    // samples already measured by level()
  std::size_t power_read_ = 0;                                    // samples already measured by average_power()
  double last_power_ = -160;                                      // average_power() when nothing new arrived
};

// dBFS of the samples' root mean square: 0 at full scale, -160 for silence or nothing.
double decibels(const std::int16_t* samples, std::size_t count);

}  // namespace quorbit::platform
