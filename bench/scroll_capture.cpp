// Scrolling capture on X11 and its image work:
//
//   - ScrollingFrame1080p: one frame of a 1920 × 1080 selection (window checks before and
//     after, the pixels from the window's composite pixmap) on a 2560 × 1440 Xvfb screen
//     with openbox and xcompmgr (target ≤ 20 ms p95);
//   - AutomaticIteration1080p: one automatic iteration without its 600 ms dwell: an XTest
//     step, a frame, and the stitch of a 1920 × 1080 frame that moved 180 rows (target
//     ≤ 100 ms);
//   - Preview40k: the bar's preview of a 2000 × 40,000 canvas (target ≤ 50 ms);
//   - EncodePng40k: the PNG of that canvas at the finish (reported).
//
// Run with --benchmark_repetitions=20 to read the p95 row.
#include <benchmark/benchmark.h>

#include <random>

#include "core/scroll_capture/stitcher.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/linux/scrolling/scrolling.h"
#include "desktop/scroll_capture/scroll_capture.h"
#include "tests/fakes/scroll_page/pattern.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit::platform;
using namespace quorbit::platform::x11;
namespace page = quorbit::test_support::scroll_page;
using quorbit::core::scroll_capture::Frame;
using quorbit::core::scroll_capture::Stitcher;
using quorbit::test_support::FakeXClient;
using quorbit::test_support::XSession;

struct World {
  std::unique_ptr<XSession> session;
  std::unique_ptr<FakeXClient> client;
  std::unique_ptr<Scrolling> scrolling;
  ScrollingTarget target;

  World() {
    session = std::make_unique<XSession>(quorbit::test_support::XSessionOptions{2560, 1440, true, true});
    client = std::make_unique<FakeXClient>(
        *session, std::vector<std::string>{"--root", "--window", "name=page,x=20,y=20,w=2200,h=1300,title=Page"});
    scrolling = std::make_unique<Scrolling>(
        std::make_unique<ScreenCapture>(
            Connection::open(session->name().c_str()), [] { return std::vector<Window>{}; }, [] { return 1.0; }),
        Scrolling::Options{});
    Capture selection;
    selection.rect = quorbit::core::geometry::Rect{200, 120, 1920, 1080};
    selection.width = 1920;
    selection.height = 1080;
    auto found = scrolling->target(selection, false);
    if (!found) throw std::runtime_error(found.error().display());
    target = *found;
  }
};

World& world() {
  static World* w = new World;  // ended by the process's exit, with its server
  return *w;
}

// A 1920-wide frame of the test page (repeated sideways) from row `top`.
Frame page_frame(std::uint32_t top, std::uint32_t width = 1920, std::uint32_t height = 1080) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = &f.pixels[(std::size_t{y} * width + x) * 4];
      page::pixel(x % page::width, (top + y) % page::height, p);
      p[3] = 255;
    }
  return f;
}

void ScrollingFrame1080p(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    auto frame = w.scrolling->frame(w.target, true);
    if (!frame) state.SkipWithError(frame.error().display().c_str());
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(ScrollingFrame1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void AutomaticIteration1080p(benchmark::State& state) {
  auto& w = world();
  std::vector<Frame> frames;
  for (std::uint32_t i = 0; i < 16; ++i) frames.push_back(page_frame(i * 180));
  auto stitcher = Stitcher::create(page_frame(0));
  std::size_t next = 1;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == frames.size()) {
      stitcher = Stitcher::create(page_frame(0));
      next = 1;
    }
    Frame moved = frames[next++];
    state.ResumeTiming();
    auto stepped = w.scrolling->step(w.target, 180);
    if (!stepped) state.SkipWithError(stepped.error().display().c_str());
    auto frame = w.scrolling->frame(w.target, true);
    if (!frame) state.SkipWithError(frame.error().display().c_str());
    auto change = stitcher->append(std::move(moved));
    benchmark::DoNotOptimize(change);
  }
}
BENCHMARK(AutomaticIteration1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

Stitcher& tall_canvas() {
  static auto* s = new Stitcher(*Stitcher::create(page_frame(0, 2000, 40000)));
  return *s;
}

void Preview40k(benchmark::State& state) {
  auto& s = tall_canvas();
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::desktop::scroll_capture::preview(s));
}
BENCHMARK(Preview40k)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodePng40k(benchmark::State& state) {
  auto& s = tall_canvas();
  quorbit::desktop::records::RgbaImage image{s.width(), s.total_height(), s.canvas()};
  for (auto _ : state) {
    auto png = encode_capture_png(image);
    if (!png) state.SkipWithError(png.error().display().c_str());
    state.counters["bytes"] = png ? double(png->size()) : 0;
  }
}
BENCHMARK(EncodePng40k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
