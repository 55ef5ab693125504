// Screen recording:
//
//   - Record10s: the real helper records a 1920 × 1080 Xvfb screen with a moving pattern
//     for 10 s at 30 frames a second (counter dropped_frames; target 0). Run it pinned to
//     four cores: taskset -c 2-5 build/bench/video_record --benchmark_filter=Record10s
//   - StatusWithLargePreview: video_status of a session whose camera preview is a
//     2,000,000-character data URL, answered as the page receives it (JSON text; target
//     ≤ 5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/app/lifecycle.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "helpers/video-capture/tests/moving_pattern.h"
#include "helpers/video-capture/tests/record_manifest.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;
using quorbit::test_support::Child;

void Record10s(benchmark::State& state) {
  quorbit::test_support::XSession x({.width = 1920, .height = 1080});
  quorbit::test_support::MovingPattern pattern(x.name(), 1920, 1080);
  const fs::path dir = fs::temp_directory_path() / ("quorbit-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto manifest = quorbit::test_support::record_manifest("screen", nullptr, false, dir);
  std::ofstream(dir / "manifest.json") << manifest.dump();
  for (auto _ : state) {
    Child helper({QUORBIT_VIDEO_HELPER, "record", (dir / "manifest.json").string()}, x.name(), true);
    std::string line;
    while (helper.read_line(line) && line.find("\"started\"") == std::string::npos) {
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    helper.write_line(R"({"action":"stop"})");
    nlohmann::json done;
    while (helper.read_line(line)) {
      auto value = nlohmann::json::parse(line, nullptr, false);
      if (value.is_object() && value.value("event", "") == "completed") done = value;
    }
    state.counters["dropped_frames"] = done.value("droppedFrames", -1.0);
    state.counters["seconds"] = done.value("durationSeconds", 0.0);
  }
  fs::remove_all(dir);
}
BENCHMARK(Record10s)->Iterations(1)->Unit(benchmark::kSecond);

void StatusWithLargePreview(benchmark::State& state) {
  using namespace quorbit::desktop;
  setenv("QUORBIT_HEADLESS", "1", 1);
  window_shell::App shell(std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{}));
  auto app = shell.handle();
  std::jthread loop([app] { app.loop().run(); });
  app::manage_feature_states(app);
  (void)app.create_window({.label = "video-capture"});
  auto& video = app.state<video::VideoState>();
  {
    auto held = video.lock();
    video.session().status.cameraPreview = "data:image/jpeg;base64," + std::string(2'000'000 - 23, 'A');
  }
  for (auto _ : state) {
    auto status = video::video_status(app, "video-capture");
    // What the command table makes of the answer: the value, then its compact text.
    quorbit::core::json::Value value = std::move(*status);
    auto text = quorbit::core::json::to_compact(value);
    benchmark::DoNotOptimize(text);
    state.counters["reply_bytes"] = double(text.size());
  }
  app.loop().quit(0);
}
BENCHMARK(StatusWithLargePreview)->Unit(benchmark::kMillisecond);

}  // namespace
