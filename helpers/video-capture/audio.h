// The helper's PulseAudio side (PipeWire serves the same interface): recording streams
// of float stereo at 48 kHz from a source (a microphone, or the default output's
// monitor for the computer's sound), and the list of microphones.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorbit::video_capture {

// "@DEFAULT_MONITOR@": the monitor of the default output device.
inline constexpr const char* default_monitor = "@DEFAULT_MONITOR@";

class AudioSource {
 public:
  // device: a source name, or nullopt for the default source. Failure when the stream
  // cannot be opened.
  explicit AudioSource(const std::optional<std::string>& device);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // Stereo frames captured and not taken yet.
  std::size_t available() const;
  // Moves `frames` frames into `out` (interleaved), zeros for what is missing.
  void take(float* out, std::size_t frames);
  // Drops everything captured so far (a pause).
  void clear();
  // The stream failed (the device went away); the reason, once.
  std::optional<std::string> take_failure();

 private:
  void run();
  void* stream_;
  mutable std::mutex mutex_;  // guards samples_ and failure_
  std::deque<float> samples_;
  std::optional<std::string> failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The level of interleaved samples for a meter: the RMS scaled so speech reads 0.3–0.8.
double meter_level(const float* samples, std::size_t count);

// Microphones: (name, description), monitors of outputs left out.
std::vector<std::pair<std::string, std::string>> microphones();

}  // namespace quorbit::video_capture
