// Voice trimming: cuts a finished microphone take down to the part that holds voice
// (with a lead-in and a tail), or reports that no sustained voice was found so the
// caller can skip recognition.
//
// Rules, with frames of 256 samples (16 ms at 16 kHz) rated by a voice detector:
//   - voice is confirmed by 10 consecutive frames rated 0.6 or more; otherwise nothing;
//   - the span runs from up to 20 frames before the first frame rated 0.5 or more to
//     31 frames after the start of the last such frame (or to the true end when that
//     passes the last whole frame);
//   - a cut that would remove fewer than 4,800 samples (0.3 s) returns the input as is.
//
// Threading: pure functions; each call makes its own detector.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quorbit::core::speech::vad {

inline constexpr std::size_t kFrame = 256;

// Rates frames of one recording, in order; may keep state from frame to frame.
class Detector {
 public:
  virtual ~Detector() = default;
  // The probability (0 to 1) that these 256 samples at 16 kHz hold voice.
  virtual float rate(std::span<const std::int16_t, kFrame> frame) = 0;
};

// The built-in detector: frame energy against a running noise floor, mapped to a
// probability, with a little hang-over so that short dips inside words stay voiced.
[[nodiscard]] std::unique_ptr<Detector> energy_detector();

struct Voice {
  std::string wav;              // mono 16 kHz PCM16
  double kept_seconds = 0;      // length of `wav`
  double recorded_seconds = 0;  // length of the input
};

using DetectorFactory = std::function<std::unique_ptr<Detector>()>;

// The voiced part of `wav`, nullopt when no voice was confirmed, or the sentence of the
// recording rules or the WAV reader.
[[nodiscard]] std::expected<std::optional<Voice>, std::string> voice(std::string wav,
                                                                     const DetectorFactory& detector = energy_detector);

}  // namespace quorbit::core::speech::vad
