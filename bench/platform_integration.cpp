// The Linux platform's integration paths that sit on hot paths: one presence sample
// (idle time from the X server, lock state from logind over the system bus, DPMS),
// which break reminders take every second; and the page thumbnail of a spoken
// bookmark from a 5K display image (decode, crop, scale to 960 x 640, encode).
//
// The X server is an Xvfb the benchmark starts on a display number of its own; the
// system bus is whatever the machine has (without one, the lock state costs a failed
// connection attempt per sampler, not per sample).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop/dispatch/steps/steps.h"
#include "desktop/platform/linux/presence.h"
#include "desktop/vips/vips.h"

extern char** environ;

namespace {

using namespace quorbit;

// Xvfb on a free display, for as long as the benchmark runs.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
    std::vector<std::string> argv{"Xvfb", "-displayfd", "9", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c;
    std::string number;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_Presence(benchmark::State& state) {
  static Xvfb x;
  if (x.display.empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  platform::linux_platform::PresenceSampler sampler(x.display);
  for (auto _ : state) benchmark::DoNotOptimize(sampler.sample());
}
BENCHMARK(BM_Presence)->Unit(benchmark::kMicrosecond);

std::string display_png(int width, int height) {
  desktop::vips::ready();
  VipsImage* noise = nullptr;
  vips_gaussnoise(&noise, width, height, nullptr);
  desktop::vips::Image image(noise);
  VipsImage* cast = nullptr;
  vips_cast_uchar(image.get(), &cast, nullptr);
  desktop::vips::Image bytes_image(cast);
  void* bytes = nullptr;
  std::size_t size = 0;
  vips_pngsave_buffer(bytes_image.get(), &bytes, &size, "compression", 1, nullptr);
  std::string out(static_cast<char*>(bytes), size);
  g_free(bytes);
  return out;
}

void BM_PageThumbnail5K(benchmark::State& state) {
  static const std::string display = display_png(5120, 2880);
  platform::Rect screen{0, 0, 2560, 1440};
  for (auto _ : state) {
    auto page = desktop::dispatch::steps::page_thumbnail(display, screen, platform::Rect{0, 80, 2560, 1360},
                                                         "https://example.com", "Example");
    if (!page) state.SkipWithError(page.error().c_str());
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PageThumbnail5K)->Unit(benchmark::kMillisecond);

}  // namespace
