// Decides from the loudness readings taken while the microphone recorded whether a
// recording holds speech at all, so that silent takes are dropped before recognition,
// and summarises the readings in one diagnostic line.
//
// Readings are dBFS levels (0 is full scale, quieter is more negative), one per
// reading of the recorder's average power, in recording order. Stateless; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorbit::core::speech::activity {

struct SpeechActivityDetector {
  // The reading at 20 % of the sorted list; nullopt for no readings.
  static std::optional<double> noise_floor(std::span<const double> levels);
  // At least five readings more than 6 dB above the floor, and a peak that is clear
  // speech (-26 dB or louder) or at least 10 dB above the floor; never below -45 dB.
  static bool contains_speech(std::span<const double> levels);
  // "peak -30 dB, floor -60 dB, 10 frames", or "no audio".
  static std::string summary(std::span<const double> levels);
};

}  // namespace quorbit::core::speech::activity
