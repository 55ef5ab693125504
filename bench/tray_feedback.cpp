// Feedback sounds and symbol images on their hot paths:
//   - play(): the caller's cost of asking for a sound (target ≤ 1 ms): it only queues;
//   - shutter to sink: from play() to the first loud samples on a null sink's monitor of
//     a private PulseAudio server, p95 as a counter in milliseconds (target ≤ 50 ms, so
//     the shutter never slows capture → card);
//   - the launch warm-up: every symbol of the interface at "medium" on a fresh cache
//     (target ≤ 1 s, off the main thread);
//   - 100 cached names answered from the cache (target ≤ 1 ms);
//   - a capture chosen in the tray menu: from the choice to the capture's start on the
//     blocking pool, p95 (target: the 300 ms the panel needs to close its menu, and not
//     much more, so the menu is out of the shot and the capture still feels immediate).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "bench/samples.h"
#include "core/tasks/tasks.h"
#include "desktop/app/linux_platform.h"
#include "desktop/capture/dispatch.h"
#include "desktop/platform/linux/audio/sound_player.h"
#include "desktop/platform/symbol_names.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace quorbit;
using Clock = std::chrono::steady_clock;

fs::path shutter_file() { return fs::path(QUORBIT_BINARY_DIR) / "desktop" / "sounds" / "shutter.wav"; }

// A private sound server with a null sink, and a recorder of its monitor that stamps the
// first loud sample after each mark.
struct SoundServer {
  fs::path dir = fs::temp_directory_path() / ("quorbit-bench-sound-" + std::to_string(::getpid()));
  int server = 0;
  FILE* recorder = nullptr;
  std::thread reader;
  std::atomic<bool> armed{false};
  std::atomic<Clock::rep> heard{0};

  SoundServer() {
    fs::create_directories(dir / "pulse");
    auto socket = dir / "pulse" / "native";
    std::string env = "XDG_RUNTIME_DIR=" + dir.string() + " HOME=" + dir.string();
    FILE* started =
        popen((env + " pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm" +
               " -L 'module-null-sink sink_name=listener' -L 'module-native-protocol-unix socket=" + socket.string() +
               "' >/dev/null 2>&1 & echo $!")
                  .c_str(),
              "r");
    if (!started || fscanf(started, "%d", &server) != 1) server = 0;
    if (started) pclose(started);
    setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    for (int i = 0; i < 600 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recorder = popen(
        "parec --device=listener.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=2 2>/dev/null",
        "r");
    reader = std::thread([this] {
      std::int16_t block[96];
      while (recorder) {
        auto n = fread(block, sizeof block[0], 96, recorder);
        if (n == 0) break;
        bool loud = false;
        for (std::size_t i = 0; i < n; ++i) loud = loud || block[i] > 1000 || block[i] < -1000;
        if (loud && armed.exchange(false)) heard = Clock::now().time_since_epoch().count();
      }
    });
  }
  ~SoundServer() {
    if (server > 0) kill(server, SIGTERM);
    if (recorder) pclose(recorder);
    if (reader.joinable()) reader.join();
    fs::remove_all(dir);
  }
};

SoundServer& sound_server() {
  static SoundServer server;
  return server;
}

void BM_PlayReturns(benchmark::State& state) {
  sound_server();
  platform::linux_platform::SoundPlayer player;
  for (auto _ : state) player.play(platform::feedback::Sound::Shutter, shutter_file());
}
BENCHMARK(BM_PlayReturns)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ShutterToSink(benchmark::State& state) {
  auto& server = sound_server();
  platform::linux_platform::SoundPlayer player;
  std::vector<double> latencies;
  for (auto _ : state) {
    // Quiet between rounds, so each round hears only its own shutter.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    server.heard = 0;
    server.armed = true;
    auto asked = Clock::now();
    player.play(platform::feedback::Sound::Shutter, shutter_file());
    while (server.heard == 0 && Clock::now() - asked < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto heard = Clock::time_point(Clock::duration(server.heard.load()));
    latencies.push_back(std::chrono::duration<double, std::milli>(heard - asked).count());
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
}
BENCHMARK(BM_ShutterToSink)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

void BM_SymbolWarmUp(benchmark::State& state) {
  auto names = platform::ui_symbol_names();
  for (auto _ : state) {
    platform::LinuxPlatform platform;  // a fresh cache
    benchmark::DoNotOptimize(platform.session->symbol_images(names, "medium"));
  }
  state.counters["names"] = double(names.size());
}
BENCHMARK(BM_SymbolWarmUp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_HundredCachedSymbols(benchmark::State& state) {
  auto all = platform::ui_symbol_names();
  std::vector<std::string> names;
  for (std::size_t i = 0; names.size() < 100 && !all.empty(); ++i) names.push_back(all[i % all.size()]);
  platform::LinuxPlatform platform;
  (void)platform.session->symbol_images(names, "medium");
  for (auto _ : state) benchmark::DoNotOptimize(platform.session->symbol_images(names, "medium"));
}
BENCHMARK(BM_HundredCachedSymbols)->Unit(benchmark::kMicrosecond);

void BM_MenuChoiceToCapture(benchmark::State& state) {
  using desktop::window_shell::HeadlessBackend;
  desktop::window_shell::App app{std::make_unique<HeadlessBackend>(HeadlessBackend::Options{})};
  auto h = app.handle();
  auto linux = std::make_shared<platform::LinuxPlatform>();
  h.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
  std::vector<double> seconds;
  for (int i = 0; i < 20; ++i) {
    // The path of a menu choice: posted to the blocking pool, the platform's delay, then
    // the capture (Dictate: its start does nothing further).
    std::promise<Clock::time_point> started;
    auto chosen = Clock::now();
    (void)core::blocking_pool().post([&] {
      desktop::dispatch::dispatch_after(h, linux->tray->menu_capture_delay(), platform::HotkeyAction::Dictate);
      started.set_value(Clock::now());
    });
    seconds.push_back(std::chrono::duration<double>(started.get_future().get() - chosen).count());
  }
  bench::report(state, seconds);
}
BENCHMARK(BM_MenuChoiceToCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
