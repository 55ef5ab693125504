// Screen recording:
//
//   - Record10s: the real helper records a 1920 × 1080 Xvfb screen with a moving pattern
//     for 10 s at 30 frames a second (counter dropped_frames; target 0). Run it pinned to
//     four cores: taskset -c 2-5 build/bench/video_record --benchmark_filter=Record10s
//   - AreaLeavingOurWindowsOut: the program's own case beside ffmpeg's x11grab, one after
//     the other in the same run: a 660 × 640 area of a 1920 × 1080 screen under openbox
//     and xcompmgr, holding part of an ffplay test picture at 30 frames a second, the bare
//     desktop (the root pattern, also its background pixmap) and a window of the
//     application's process over both, recorded for 10 s with that process's windows left
//     out; then x11grab of the same area for as long. Counters: the frames each kept
//     (ffprobe -count_frames) and the X server's CPU seconds while each ran
//     (/proc/<Xvfb>/stat, utime + stime), and their ratios, helper to x11grab (targets:
//     frames_ratio ≥ 0.95, x_cpu_ratio ≤ 2). Pinned as above:
//       taskset -c 2-5 build/bench/video_record --benchmark_filter=AreaLeavingOurWindowsOut
//   - StatusWithLargePreview: video_status of a session whose camera preview is a
//     2,000,000-character data URL, answered as the page receives it (JSON text; target
//     ≤ 5 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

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

// The X server's CPU time so far, in seconds (utime + stime of /proc/<pid>/stat).
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The video frames of a file, as ffprobe counts them.
double frames_in(const fs::path& file) {
  std::string out;
  const auto command =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
      "csv=p=0 '" +
      file.string() + "'";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out.empty() ? 0 : std::stod(out);
}

void AreaLeavingOurWindowsOut(benchmark::State& state) {
  quorbit::test_support::XSession x({.width = 1920, .height = 1080, .window_manager = true, .compositor = true});
  Child picture({"ffplay", "-loglevel", "quiet", "-f", "lavfi", "-i", "testsrc=rate=30:size=640x480", "-left", "100",
                 "-top", "200", "-window_title", "ffplay"},
                x.name());
  // ffplay's window is up and drawing before the application's window maps over it.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The application's window: its process is the fake client's, whose windows it maps.
  quorbit::test_support::FakeXClient ours(x, {"--root", "--window", "name=library,x=400,y=300,w=600,h=500,title=Ours"});
  const fs::path dir = fs::temp_directory_path() / ("quorbit-bench-video-area-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto manifest = quorbit::test_support::record_manifest(
      "area", {{"x", 50}, {"y", 150}, {"width", 660}, {"height", 640}}, false, dir);
  manifest["hideQuorbit"] = true;
  manifest["appPid"] = ours.pid();
  std::ofstream(dir / "manifest.json") << manifest.dump();
  for (auto _ : state) {
    double before = cpu_seconds(x.server_pid());
    {
      Child helper({QUORBIT_VIDEO_HELPER, "record", (dir / "manifest.json").string()}, x.name(), true);
      std::string line;
      while (helper.read_line(line) && line.find("\"started\"") == std::string::npos) {
      }
      std::this_thread::sleep_for(std::chrono::seconds(10));
      helper.write_line(R"({"action":"stop"})");
      while (helper.read_line(line)) {
      }
    }
    const double helper_cpu = cpu_seconds(x.server_pid()) - before;
    const double helper_frames = frames_in(dir / "recording.mp4");
    before = cpu_seconds(x.server_pid());
    {
      Child grab(
          {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size", "660x640", "-i",
           x.name() + "+50,150", "-t", "10", "-c:v", "libx264", "-preset", "veryfast", (dir / "x11grab.mp4").string()},
          x.name(), true);
      std::string line;
      while (grab.read_line(line)) {
      }
    }
    const double grab_cpu = cpu_seconds(x.server_pid()) - before;
    const double grab_frames = frames_in(dir / "x11grab.mp4");
    state.counters["helper_frames"] = helper_frames;
    state.counters["x11grab_frames"] = grab_frames;
    state.counters["frames_ratio"] = grab_frames > 0 ? helper_frames / grab_frames : 0;
    state.counters["helper_x_cpu_s"] = helper_cpu;
    state.counters["x11grab_x_cpu_s"] = grab_cpu;
    state.counters["x_cpu_ratio"] = grab_cpu > 0 ? helper_cpu / grab_cpu : 0;
  }
  fs::remove_all(dir);
}
BENCHMARK(AreaLeavingOurWindowsOut)->Iterations(1)->Unit(benchmark::kSecond);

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
