// The colour picker from a pick to its page's ready on a 3840 x 2160 display: the
// session's start (the frozen display turned into the session image, the kept panel
// staged, "color-picker-open"), the page's get_color_picker, the raw pixel reply of
// 3840 x 2160 x 4 bytes and picker_ready, then the cancel that ends the pick. The display
// is the headless platform's scripted frame, so the figure is the back end's share of
// the path (target for the whole path: at most 1 s at the 95th percentile).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "desktop/app/lifecycle.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace {

using namespace quorbit;
using namespace quorbit::desktop;

void BM_PickToReady4K(benchmark::State& state) {
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto app = shell.handle();
  auto headless = std::make_shared<platform::HeadlessPlatform>();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{headless}));
  auto picker = std::make_shared<color_picker::ColorPickerState>();
  picker->ready_limit = std::chrono::hours(1);
  app.manage(picker);

  auto pixels = std::make_shared<records::RgbaImage>();
  pixels->width = 3840;
  pixels->height = 2160;
  pixels->pixels.assign(std::size_t{3840} * 2160 * 4, 0x1B);
  platform::Capture shot;
  shot.rect = core::geometry::Rect{0, 0, 1920, 1080};
  shot.pixels = pixels;
  shot.width = 3840;
  shot.height = 2160;
  headless->script<platform::Result<platform::Capture>>("capture_color_picker", shot);
  headless->script<std::optional<records::Point>>("color_picker_pointer", records::Point{960, 540});

  for (auto _ : state) {
    if (auto begun = color_picker::begin(app); !begun) {
      state.SkipWithError(begun.error().c_str());
      return;
    }
    auto info = color_picker::get_color_picker(app, "color-picker");
    auto generation = (*info)["generation"].get<std::uint64_t>();
    auto bytes = color_picker::get_color_picker_pixels(app, "color-picker", generation);
    benchmark::DoNotOptimize(bytes->data.data());
    if (auto ready = color_picker::picker_ready(app, "color-picker", generation); !ready) {
      state.SkipWithError(ready.error().c_str());
      return;
    }
    state.PauseTiming();
    (void)color_picker::cancel_color_picker(app, "color-picker", generation);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(pixels->pixels.size());
  app.loop().quit(0);
  (void)app.loop().finish();
}
BENCHMARK(BM_PickToReady4K)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(20)
    ->ComputeStatistics("p95",
                        [](const std::vector<double>& v) {
                          auto sorted = v;
                          std::sort(sorted.begin(), sorted.end());
                          return sorted[static_cast<std::size_t>(0.95 * (sorted.size() - 1))];
                        })
    ->ReportAggregatesOnly(true);

}  // namespace
