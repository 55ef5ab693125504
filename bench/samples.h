// Benchmarks that time their own samples (a round trip, a key press to its handler):
// each iteration reports one measured sample, and the 95th percentile as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quorbit::bench {

inline double p95(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[std::size_t(double(samples.size() - 1) * 0.95)];
}

inline void report(benchmark::State& state, const std::vector<double>& seconds) {
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++ % seconds.size()]);
  state.counters["p95_us"] = p95(seconds) * 1e6;
}

}  // namespace quorbit::bench
