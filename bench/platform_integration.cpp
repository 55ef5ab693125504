// The Linux platform's integration paths that sit on hot paths: one presence sample
// (idle time from the X server, lock state from logind over the system bus, DPMS),
// which break reminders take every second; and the page thumbnail of a spoken
// bookmark from a 5K display image (decode, crop, scale to 960 x 640, encode).
//
// Also the application in front and bringing one forward under openbox: one
// keyboard_focus_application, and activate_application until the window manager names
// the window active (p95 reported as a counter, in milliseconds).
//
// The X server is an Xvfb the benchmark starts on a display number of its own; the
// system bus is whatever the machine has (without one, the lock state costs a failed
// connection attempt per sampler, not per sample).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/bookmark/page_thumbnail.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/session/presence.h"
#include "desktop/vips/vips.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit;

// Xvfb with openbox on a free display, for as long as the benchmark runs.
quorbit::test_support::XSession& shared_x() {
  static quorbit::test_support::XSession x({.window_manager = true});
  return x;
}

Window client_window(Display* d, const char* name, long pid) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, 0xffffff);
  XClassHint hint{const_cast<char*>(name), const_cast<char*>(name)};
  XSetClassHint(d, w, &hint);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XFlush(d);
  return w;
}

void BM_KeyboardFocusApplication(benchmark::State& state) {
  auto& x = shared_x();
  auto connection = platform::x11::Connection::open(x.name().c_str());
  Display* d = XOpenDisplay(x.name().c_str());
  client_window(d, "bench-front", 515151);
  (void)platform::linux_platform::activate_application(*connection, 515151);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : state) benchmark::DoNotOptimize(platform::linux_platform::keyboard_focus_application(*connection));
  XCloseDisplay(d);
}
BENCHMARK(BM_KeyboardFocusApplication)->Unit(benchmark::kMicrosecond);

void BM_ActivateToActive(benchmark::State& state) {
  auto& x = shared_x();
  auto connection = platform::x11::Connection::open(x.name().c_str());
  Display* d = XOpenDisplay(x.name().c_str());
  client_window(d, "bench-a", 616161);
  client_window(d, "bench-b", 616162);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> millis;
  long target = 616161;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    (void)platform::linux_platform::activate_application(*connection, std::int32_t(target));
    for (int i = 0; i < 2000; ++i) {
      auto front = platform::linux_platform::keyboard_focus_application(*connection);
      if (front && front->pid == target) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    target = target == 616161 ? 616162 : 616161;
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) state.counters["p95_ms"] = millis[std::min(millis.size() - 1, millis.size() * 95 / 100)];
  XCloseDisplay(d);
}
BENCHMARK(BM_ActivateToActive)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Presence(benchmark::State& state) {
  auto& x = shared_x();
  platform::linux_platform::PresenceSampler sampler(x.name());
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
  core::geometry::Rect screen{0, 0, 2560, 1440};
  for (auto _ : state) {
    auto page = desktop::bookmark::page_thumbnail(display, screen, core::geometry::Rect{0, 80, 2560, 1360},
                                                  "https://example.com", "Example");
    if (!page) state.SkipWithError(page.error().c_str());
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_PageThumbnail5K)->Unit(benchmark::kMillisecond);

}  // namespace
