// Synthesises the feedback sounds as 48 kHz mono 16-bit WAV files into a folder:
//
//   | file              | sound                                              |
//   |-------------------|----------------------------------------------------|
//   | shutter.wav       | two short filtered noise clicks (a camera shutter) |
//   | copy.wav          | a soft high blip                                   |
//   | record-start.wav  | two rising tones                                   |
//   | record-stop.wav   | two falling tones                                  |
//   | break-chime.wav   | a bell-like tone that rings out                    |
//
//   quorbit-make-sounds <folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "core/speech/wav.h"

namespace {

constexpr double rate = 48000;
using Track = std::vector<double>;

Track silence(double seconds) { return Track(std::size_t(seconds * rate), 0.0); }

// A sine tone with a quick attack and an exponential decay; partials add a bell's colour.
void tone(Track& t, double at, double seconds, double hz, double gain, double decay,
          std::initializer_list<std::pair<double, double>> partials = {{1, 1}}) {
  auto start = std::size_t(at * rate), count = std::size_t(seconds * rate);
  if (t.size() < start + count) t.resize(start + count, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    double s = i / rate;
    double envelope = std::min(1.0, s / 0.004) * std::exp(-s * decay);
    double v = 0;
    for (auto [ratio, level] : partials) v += level * std::sin(2 * std::numbers::pi * hz * ratio * s);
    t[start + i] += gain * envelope * v;
  }
}

// A click of noise, low-passed and decaying fast.
void click(Track& t, double at, double gain, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1, 1);
  auto start = std::size_t(at * rate), count = std::size_t(0.045 * rate);
  if (t.size() < start + count) t.resize(start + count, 0.0);
  double low = 0;
  for (std::size_t i = 0; i < count; ++i) {
    low += 0.35 * (noise(random) - low);
    t[start + i] += gain * low * std::exp(-(i / rate) * 90);
  }
}

bool write(const std::filesystem::path& file, const Track& track) {
  std::vector<std::int16_t> samples;
  samples.reserve(track.size());
  for (double v : track) samples.push_back(std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767)));
  auto bytes = quorbit::core::speech::write_wav(samples, std::uint32_t(rate));
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorbit-make-sounds <folder>\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  Track shutter = silence(0.14);
  click(shutter, 0.0, 0.9, 7);
  click(shutter, 0.07, 0.7, 11);
  Track copy = silence(0.12);
  tone(copy, 0, 0.12, 1568, 0.35, 40);
  Track start = silence(0.3);
  tone(start, 0, 0.14, 660, 0.4, 18);
  tone(start, 0.12, 0.18, 990, 0.4, 14);
  Track stop = silence(0.3);
  tone(stop, 0, 0.14, 990, 0.4, 18);
  tone(stop, 0.12, 0.18, 660, 0.4, 14);
  Track chime = silence(1.2);
  tone(chime, 0, 1.2, 880, 0.3, 3.5, {{1, 1}, {2.76, 0.35}, {5.4, 0.15}});

  bool ok = write(folder / "shutter.wav", shutter) && write(folder / "copy.wav", copy) &&
            write(folder / "record-start.wav", start) && write(folder / "record-stop.wav", stop) &&
            write(folder / "break-chime.wav", chime);
  return ok ? 0 : 1;
}
