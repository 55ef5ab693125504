// A full-screen screenshot on a 3840 × 2160 Xvfb screen, from the capture's start to its
// card: the real X11 grab of the main display, the shutter, the registration with the
// library (a library in a temporary folder), the card assigned to a ready prepared
// window while the PNG is encoded, and the library's save awaited before the next one.
//
// Counters: p95_card_ms (the goal is 400 ms), and the mean and 95th percentile of each
// stage since the start (captured, registered, card_image, card, png; see
// desktop/capture/screenshot.h): the PNG finishes after the card.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "bench/samples.h"
#include "core/settings/state.h"
#include "desktop/app/lifecycle.h"
#include "desktop/capture/dispatch.h"
#include "desktop/capture/screenshot.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/linux/screenshots/x11_capture.h"
#include "desktop/preview/preview.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit;
namespace fs = std::filesystem;

// The headless platform whose full-screen capture is the X11 grab.
class GrabbingPlatform : public platform::HeadlessPlatform {
 public:
  explicit GrabbingPlatform(const std::string& display)
      : screen_(platform::x11::Connection::open(display.c_str()), platform::x11::OwnWindows{}) {}
  platform::Result<platform::Capture> capture_full() override { return screen_.main_display(false); }

 private:
  platform::x11::ScreenCapture screen_;
};

void BM_CaptureFullToCard(benchmark::State& state) {
  test_support::XSession session({.width = 3840, .height = 2160});
  test_support::Child painter({QUORBIT_BINARY_DIR "/tests/fakes/x11_client/quorbit-fake-x11-client", "--root"},
                              session.name(), true);
  std::string line;
  while (painter.read_line(line) && line != "ready") {
  }
  fs::path dir = fs::temp_directory_path() / ("quorbit-bench-capture-" + std::to_string(::getpid()));
  fs::create_directories(dir / "data");
  std::ofstream(dir / "settings.json") << R"({"AutoCopyCaptures":false,"HideWindowsDuringCapture":false})";
  // The platform holds a connection to the session's X server: background work that
  // outlives the application may hold it a little longer, and it must close before the
  // server ends (a connection that finds its server gone ends the process).
  std::weak_ptr<GrabbingPlatform> platform_left;
  {
    desktop::window_shell::App app{
        std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
    auto h = app.handle();
    auto grabbing = std::make_shared<GrabbingPlatform>(session.name());
    platform_left = grabbing;
    h.manage(std::make_shared<platform::Shell>(platform::Shell{std::move(grabbing)}));
    desktop::app::manage_feature_states(h);
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    h.manage(std::make_shared<desktop::library_service::LibraryState>(dir / "data"));
    auto& previews = h.state<desktop::preview::PreviewState>();

    std::mutex mutex;
    std::map<std::string, std::vector<double>> stages;  // ms since the start, by stage
    desktop::capture::set_stage_clock([&](std::string_view stage, std::chrono::steady_clock::duration since) {
      std::lock_guard lock(mutex);
      stages[std::string(stage)].push_back(std::chrono::duration<double, std::milli>(since).count());
    });
    for (auto _ : state) {
      state.PauseTiming();
      (void)desktop::preview::prepare_window(h);
      {
        std::lock_guard lock(previews.prepared_mutex);
        if (previews.prepared) previews.prepared->ready = true;
      }
      state.ResumeTiming();
      if (auto done = desktop::dispatch::capture(h, platform::HotkeyAction::CaptureFull); !done)
        state.SkipWithError(done.error().c_str());
      state.PauseTiming();
      std::vector<std::string> labels;
      {
        std::lock_guard lock(previews.entries_mutex);
        for (const auto& e : previews.entries) labels.push_back(e.label);
        previews.entries.clear();
      }
      for (const auto& label : labels) (void)h.destroy(label);
      state.ResumeTiming();
    }
    desktop::capture::set_stage_clock(nullptr);
    std::lock_guard lock(mutex);
    if (!stages["card"].empty()) state.counters["p95_card_ms"] = bench::p95(stages["card"]);
    for (const auto& [stage, times] : stages) {
      double sum = 0;
      for (double t : times) sum += t;
      state.counters["mean_" + stage + "_ms"] = sum / double(times.size());
      if (stage != "card") state.counters["p95_" + stage + "_ms"] = bench::p95(times);
    }
    h.loop().quit(0);
    (void)h.loop().finish();
  }
  if (!test_support::wait_until([&] { return platform_left.expired(); }, std::chrono::seconds(30)))
    std::fprintf(stderr, "the platform outlived the benchmark by 30 s\n");
  std::error_code ignored;  // the library's last background writes may still be closing their files
  fs::remove_all(dir, ignored);
}

BENCHMARK(BM_CaptureFullToCard)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
