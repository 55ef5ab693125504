// The scroll stitcher: 30 frames of 1440 × 900 stitched into one tall image, and the
// grid match alone at growing frame heights (its cost must grow linearly with the
// height, not with its square).
//
// Counters: canvas_MB is the canvas buffer reserved at the end, stitcher_MB what the
// stitcher holds (canvas plus reference frame), peak_rss_MB the process's peak
// resident size (which also holds the generated page and its frames).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "core/scroll_capture/stitcher.h"

namespace {

using quorbit::core::scroll_capture::Frame;
using quorbit::core::scroll_capture::MatchStats;
using quorbit::core::scroll_capture::Stitcher;

std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A page of text-like lines (as in the stitcher's tests): dark glyph blocks on white,
// 16 rows of text and 8 blank rows per line, a coloured block in the margin now and then.
Frame make_page(std::uint32_t width, std::uint32_t height) {
  Frame page{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  std::uint64_t state = 42;
  std::vector<std::uint8_t> bits(width / 2 + 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    const bool glyph_row = y % 24 < 16;
    for (auto& bit : bits) {
      if (y % 24 == 0 || next_random(state) % 2 == 0) bit = static_cast<std::uint8_t>(next_random(state) % 3 == 0);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = page.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      if (glyph_row && bits[x / 2]) {
        p[0] = 30;
        p[1] = 30;
        p[2] = static_cast<std::uint8_t>(40 + y / 24 % 5 * 11);
      }
      if (x < 48 && y / 24 % 5 == 2) p[1] = static_cast<std::uint8_t>(y / 24 * 37);
    }
  }
  return page;
}

Frame crop(const Frame& page, std::uint32_t top, std::uint32_t height) {
  const std::size_t row = static_cast<std::size_t>(page.width) * 4;
  Frame frame{page.width, height, {}};
  frame.pixels.assign(page.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                      page.pixels.begin() + static_cast<std::ptrdiff_t>((top + height) * row));
  return frame;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Uneven steps between 280 and 620 rows, as a wheel or a trackpad gives them.
std::vector<std::uint32_t> scroll_tops(std::size_t frames) {
  std::vector<std::uint32_t> tops{0};
  std::uint64_t state = 9;
  while (tops.size() < frames) tops.push_back(tops.back() + 280 + static_cast<std::uint32_t>(next_random(state) % 341));
  return tops;
}

void BM_Stitch30Frames(benchmark::State& state) {
  constexpr std::uint32_t width = 1440;
  constexpr std::uint32_t height = 900;
  const auto tops = scroll_tops(30);
  const Frame page = make_page(width, tops.back() + height);
  std::vector<Frame> frames;
  for (auto top : tops) frames.push_back(crop(page, top, height));
  std::size_t canvas_bytes = 0;
  std::uint32_t total_height = 0;
  int fine_passes = 0;  // appends that needed the 20 × 20 grid
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Frame> batch = frames;  // append takes ownership
    state.ResumeTiming();
    auto stitcher = Stitcher::create(std::move(batch[0])).value();
    fine_passes = 0;
    for (std::size_t i = 1; i < batch.size(); ++i) {
      const auto change = stitcher.append(std::move(batch[i]));
      fine_passes += stitcher.stats().cols == 20 ? 1 : 0;
      if (change.kind != quorbit::core::scroll_capture::Change::Kind::Appended) {
        state.SkipWithError("a frame was not appended");
        return;
      }
    }
    canvas_bytes = stitcher.canvas().capacity();
    total_height = stitcher.total_height();
    benchmark::DoNotOptimize(stitcher.canvas().data());
  }
  if (total_height != page.height) state.SkipWithError("the stitched image does not match the page");
  state.counters["height_px"] = total_height;
  state.counters["fine_passes"] = fine_passes;
  state.counters["canvas_MB"] = static_cast<double>(canvas_bytes) / 1e6;
  state.counters["stitcher_MB"] = static_cast<double>(canvas_bytes + frames[0].pixels.size()) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["ms_per_frame"] =
      benchmark::Counter(29 * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Stitch30Frames)->Unit(benchmark::kMillisecond);

// One grid match of a frame scrolled by a third of its height, at growing heights.
void BM_MatchGrid(benchmark::State& state) {
  const auto height = static_cast<std::uint32_t>(state.range(0));
  const Frame page = make_page(1440, height + height / 3);
  const Frame a = crop(page, 0, height);
  const Frame b = crop(page, height / 3, height);
  MatchStats stats;
  for (auto _ : state) {
    auto d = Stitcher::match_grid(a, b, 8, 10, stats);
    if (!d || *d != static_cast<std::int32_t>(height / 3)) state.SkipWithError("no match");
    benchmark::DoNotOptimize(d);
  }
  state.SetComplexityN(height);
}
BENCHMARK(BM_MatchGrid)
    ->Arg(450)
    ->Arg(900)
    ->Arg(1800)
    ->Arg(3600)
    ->Arg(7200)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
