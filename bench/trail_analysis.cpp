// Pointer-trail analysis on its largest input: a minute of pointer samples at 60 Hz
// (3,600 samples). The loop search is the costly step; the plain quadratic walk is
// measured beside the indexed search for comparison.
#include <cmath>
#include <numbers>
#include <random>

#include <benchmark/benchmark.h>

#include "core/annotation/trail.h"

namespace {

using quorbit::core::trail::TrailSample;

constexpr double kW = 2880, kH = 1800;
constexpr int kSamples = 3600;

// A user wandering over the capture: glides, rests, pointer jitter, and with loops a
// circle every fourth stop.
std::vector<TrailSample> wandering_trail(bool loops) {
  std::mt19937 random(42);
  std::normal_distribution<double> jitter(0, 0.8);
  std::uniform_real_distribution<double> where(100, 1700);
  std::vector<TrailSample> s;
  double x = 1400, y = 900;
  auto add = [&](double px, double py) {
    x = std::clamp(px + jitter(random), 0.0, kW);
    y = std::clamp(py + jitter(random), 0.0, kH);
    s.push_back({x, y, s.size() / 60.0});
  };
  int phase = 0;
  while (static_cast<int>(s.size()) < kSamples) {
    const double tx = where(random) * 1.6, ty = where(random);
    const double fx = x, fy = y;
    for (int i = 1; i <= 40; ++i) add(fx + (tx - fx) * i / 40, fy + (ty - fy) * i / 40);
    for (int i = 0; i < 30; ++i) add(tx, ty);
    if (loops && ++phase % 4 == 0) {
      for (int i = 0; i <= 90; ++i) {
        const double a = 2 * std::numbers::pi * i / 90;
        add(tx + 120 * std::sin(a), ty - 120 + 120 * std::cos(a));
      }
    }
  }
  s.resize(kSamples);
  return s;
}

// The hardest case for the loop search: a minute of back-and-forth scribbling in one small
// area, where every sample has many near neighbours far along the path and none closes a loop.
std::vector<TrailSample> scribble_trail() {
  std::vector<TrailSample> s;
  for (int i = 0; i < kSamples; ++i) {
    const double phase = i * 0.35;
    s.push_back({1400 + 70 * std::sin(phase), 900 + 0.5 * std::sin(phase * 0.05), i / 60.0});
  }
  return s;
}

void BM_AnalyzeGlidesAndRests(benchmark::State& state) {
  const auto samples = wandering_trail(false);
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::trail::analyze(samples, kW, kH));
}
BENCHMARK(BM_AnalyzeGlidesAndRests)->Unit(benchmark::kMillisecond);

void BM_AnalyzeWandering(benchmark::State& state) {
  const auto samples = wandering_trail(true);
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::trail::analyze(samples, kW, kH));
}
BENCHMARK(BM_AnalyzeWandering)->Unit(benchmark::kMillisecond);

void BM_AnalyzeScribble(benchmark::State& state) {
  const auto samples = scribble_trail();
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::trail::analyze(samples, kW, kH));
}
BENCHMARK(BM_AnalyzeScribble)->Unit(benchmark::kMillisecond);

void BM_PlainLoopWalkGlidesAndRests(benchmark::State& state) {
  const auto samples = wandering_trail(false);
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::trail::loop_search_direct(samples, kW, kH));
}
BENCHMARK(BM_PlainLoopWalkGlidesAndRests)->Unit(benchmark::kMillisecond);

void BM_PlainLoopWalkScribble(benchmark::State& state) {
  const auto samples = scribble_trail();
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::trail::loop_search_direct(samples, kW, kH));
}
BENCHMARK(BM_PlainLoopWalkScribble)->Unit(benchmark::kMillisecond);

}  // namespace
