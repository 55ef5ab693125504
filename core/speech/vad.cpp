// Voice trimming and the built-in energy detector; see vad.h.
#include "core/speech/vad.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/speech/wav.h"

namespace quorbit::core::speech::vad {
namespace {

constexpr std::size_t kConfirmRun = 10;
constexpr float kConfirmProbability = 0.6F;
constexpr float kSpanProbability = 0.5F;
constexpr std::size_t kLeadIn = 20;
constexpr std::size_t kTail = 31;
constexpr std::size_t kMinimumCut = 4'800;
constexpr double kRate = 16000.0;

class EnergyDetector final : public Detector {
 public:
  float rate(std::span<const std::int16_t, kFrame> frame) override {
    double sum = 0;
    for (std::int16_t s : frame) sum += static_cast<double>(s) * s;
    const double db = 10.0 * std::log10(std::max(sum / kFrame / (32768.0 * 32768.0), 1e-12));
    // The floor follows quiet frames quickly and loud ones slowly, so speech does not
    // pull it up while a change of room noise still does within a few seconds.
    if (!floor_) floor_ = std::min(db, -50.0);
    floor_ = db < *floor_ ? *floor_ + (db - *floor_) * 0.3 : *floor_ + (db - *floor_) * 0.002;
    // Well above the floor and audible at all: voice. A logistic edge between.
    const double above = db - std::max(*floor_, -70.0);
    double p = 1.0 / (1.0 + std::exp(-(above - 12.0) / 2.5));
    if (db < -55.0) p = std::min(p, 0.2);
    // Hang-over: a dip inside a word keeps most of the previous frame's rating.
    p = std::max(p, last_ * 0.85);
    last_ = p;
    return static_cast<float>(p);
  }

 private:
  std::optional<double> floor_;
  double last_ = 0;
};

}  // namespace

std::unique_ptr<Detector> energy_detector() { return std::make_unique<EnergyDetector>(); }

std::expected<std::optional<Voice>, std::string> voice(std::string wav, const DetectorFactory& make_detector) {
  if (auto valid = validate_wav(wav); !valid) return std::unexpected(valid.error());
  auto header = parse_wav(wav);
  if (!header) return std::unexpected(header.error());
  auto samples = read_pcm16(wav, *header);
  if (!samples) return std::unexpected(samples.error());
  const std::size_t n = samples->size();
  const double recorded = static_cast<double>(n) / kRate;

  auto detector = make_detector();
  const std::size_t frames = n / kFrame;
  std::vector<float> ratings(frames);
  for (std::size_t f = 0; f < frames; ++f)
    ratings[f] = detector->rate(std::span<const std::int16_t, kFrame>(samples->data() + f * kFrame, kFrame));

  std::size_t run = 0;
  bool confirmed = false;
  for (float r : ratings) {
    run = r >= kConfirmProbability ? run + 1 : 0;
    if (run >= kConfirmRun) {
      confirmed = true;
      break;
    }
  }
  if (!confirmed) return std::nullopt;

  auto voiced = [](float r) { return r >= kSpanProbability; };
  const auto first = static_cast<std::size_t>(std::ranges::find_if(ratings, voiced) - ratings.begin());
  const auto last =
      frames - 1 -
      static_cast<std::size_t>(std::ranges::find_if(ratings.rbegin(), ratings.rend(), voiced) - ratings.rbegin());
  const std::size_t start = (first - std::min(first, kLeadIn)) * kFrame;
  std::size_t end = (last + kTail) * kFrame;
  if (end >= frames * kFrame) end = n;

  if (n - (end - start) < kMinimumCut) return Voice{std::move(wav), recorded, recorded};
  std::span<const std::int16_t> kept(samples->data() + start, end - start);
  return Voice{write_wav(kept), static_cast<double>(kept.size()) / kRate, recorded};
}

}  // namespace quorbit::core::speech::vad
