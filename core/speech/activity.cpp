// The speech activity detector; see activity.h.
#include "core/speech/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace quorbit::core::speech::activity {
namespace {

constexpr std::size_t kMinimumReadings = 5;
constexpr double kFloorPercentile = 0.2;
constexpr double kSilenceCeilingDb = -45.0;
constexpr double kSpeechMarginDb = 6.0;
constexpr std::size_t kMinimumLoudReadings = 5;
constexpr double kClearSpeechPeakDb = -26.0;
constexpr double kPeakMarginDb = 10.0;

// The IEEE total order as an integer key: negative NaN first, positive NaN last.
std::int64_t total_order_key(double value) {
  std::int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double peak_of(std::span<const double> levels) {
  double peak = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (double level : levels) {
    if (std::isnan(level)) continue;
    peak = any ? std::max(peak, level) : level;
    any = true;
  }
  return any ? peak : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::optional<double> SpeechActivityDetector::noise_floor(std::span<const double> levels) {
  if (levels.empty()) return std::nullopt;
  std::vector<double> sorted(levels.begin(), levels.end());
  std::ranges::sort(sorted, {}, total_order_key);
  auto index = static_cast<std::size_t>(static_cast<double>(sorted.size()) * kFloorPercentile);
  return sorted[std::min(index, sorted.size() - 1)];
}

bool SpeechActivityDetector::contains_speech(std::span<const double> levels) {
  if (levels.size() < kMinimumReadings) return false;
  double peak = peak_of(levels);
  double floor = *noise_floor(levels);
  // All-NaN readings have no peak; the comparison below is false for NaN, so say so.
  if (std::isnan(peak) || peak < kSilenceCeilingDb) return false;
  auto loud = std::ranges::count_if(levels, [&](double level) { return level > floor + kSpeechMarginDb; });
  if (static_cast<std::size_t>(loud) < kMinimumLoudReadings) return false;
  if (peak >= kClearSpeechPeakDb) return true;
  return peak >= floor + kPeakMarginDb;
}

std::string SpeechActivityDetector::summary(std::span<const double> levels) {
  if (levels.empty()) return "no audio";
  return fmt::format("peak {:.0f} dB, floor {:.0f} dB, {} frames", peak_of(levels), *noise_floor(levels),
                     levels.size());
}

}  // namespace quorbit::core::speech::activity
