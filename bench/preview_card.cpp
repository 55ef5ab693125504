// A new 3840 × 2160 capture becoming a card: from its decoded pixels and PNG bytes,
// through show_new_capture (the card image made on the blocking pool: crop, box
// reduction to 624 × 416 and a small PNG; the entry; the window configured) to
// "preview-assigned" sent to a ready prepared window. No full-size PNG is encoded on
// this path. Reports the 95th percentile in milliseconds (p95_ms); the goal is 100 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/ids/ids.h"
#include "core/png/encode.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/preview/preview.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace {

using namespace quorbit;
namespace fs = std::filesystem;
namespace pv = desktop::preview;

// A screen-like picture: bands of colour with some detail, so the reduction and the
// small PNG do real work.
desktop::records::RgbaImage screen(std::uint32_t w, std::uint32_t h) {
  desktop::records::RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &image.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t((x / 7) ^ (y / 3));
      p[1] = std::uint8_t(y * 255 / h);
      p[2] = std::uint8_t(x * 255 / w);
      p[3] = 255;
    }
  return image;
}

void BM_NewCaptureToAssignedCard(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("quorbit-bench-cards-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  desktop::window_shell::App app{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  auto h = app.handle();
  auto platform = std::make_shared<platform::HeadlessPlatform>();
  h.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
  auto previews = std::make_shared<pv::PreviewState>();
  h.manage(previews);
  h.manage(std::make_shared<desktop::capture::CaptureState>());

  auto pixels = std::make_shared<const desktop::records::RgbaImage>(screen(3840, 2160));
  // The capture's PNG exists before the card (the capture flow encodes it meanwhile);
  // made once here, outside the measured path.
  auto png = std::make_shared<const std::string>(*core::png::encode(*pixels, core::png::Encoding::rgba_srgb));
  const std::string data_url = "data:image/png;base64," + core::base64_encode(*png);

  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    (void)pv::prepare_window(h);
    {
      std::lock_guard lock(previews->prepared_mutex);
      previews->prepared->ready = true;
    }
    desktop::records::EditorCapture capture{core::new_uuid(), data_url, 3840, 2160, false};
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    auto job = pv::prepare_card_image(false, png, pixels);
    auto shown = pv::show_new_capture(h, capture, png, job);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!shown) state.SkipWithError(shown.error().c_str());

    state.PauseTiming();
    std::vector<std::string> labels;
    {
      std::lock_guard lock(previews->entries_mutex);
      for (const auto& e : previews->entries) labels.push_back(e.label);
      previews->entries.clear();
    }
    for (const auto& label : labels) (void)h.destroy(label);
    state.ResumeTiming();
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  fs::remove_all(dir);
}

BENCHMARK(BM_NewCaptureToAssignedCard)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
