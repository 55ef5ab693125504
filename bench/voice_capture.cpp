// The voice take's two timing goals, each measured as samples reported one per
// iteration (manual time) with the percentile as a counter:
//   - one take monitor tick: a pointer sample into a gesture whose trail holds 480
//     samples, the HUD publisher and the mailbox (goal: p99 ≤ 1 ms);
//   - the take's start on the main thread to its HUD pill drawn and its area-selection
//     windows mapped, confirmed by the X server (goal, with the held chord's press to the
//     routing measured by the hotkeys benchmark: p95 ≤ 150 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/samples.h"
#include "core/voice_gesture/gesture.h"
#include "core/voice_gesture/publisher.h"
#include "desktop/voice_capture/x11/hud.h"
#include "desktop/voice_capture/x11/input.h"
#include "tests/support/gtk_harness.h"

// Xlib last: its macros would break the headers above.
#include <gdk/gdkx.h>

namespace {

using namespace quorbit;
namespace vg = core::voice_gesture;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[std::size_t(double(samples.size() - 1) * p)];
}

std::vector<double> measure_ticks() {
  constexpr int ticks = 20000;
  vg::Gesture gesture(1920, 1080, 0, {960, 540}, false);
  double t = 0;
  // A long wandering trail that never closes a loop: every tick pays for the full trail.
  for (int i = 0; i < 480; ++i, t += 0.01) gesture.update(0, false, 100 + i * 3.5, 300 + 40 * std::sin(i / 9.0), t);
  vg::Publisher publisher;
  desktop::voice_capture::x11::voice_hud::Mailbox mailbox(
      [](const std::optional<vg::HudFrame>& frame) { benchmark::DoNotOptimize(frame); });
  std::vector<std::function<void()>> queued;
  std::vector<double> seconds;
  seconds.reserve(ticks);
  for (int i = 0; i < ticks; ++i, t += 0.01) {
    auto start = Clock::now();
    gesture.update(0, false, 100 + (i % 480) * 3.5, 300 + 40 * std::cos(i / 7.0), t);
    vg::GestureFrame frame = gesture.frame(t);
    frame.take_id = "voice-overlay-bench";
    frame.levels = std::vector<double>(16, 0.4);
    frame.elapsed = t;
    if (auto hud = publisher.next({0, 0, 1920, 1080}, frame))
      mailbox.present(std::move(*hud), false, [&](std::function<void()> drain) {
        queued.push_back(std::move(drain));
        return true;
      });
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    for (auto& drain : queued) drain();  // the main thread's share, not the tick's
    queued.clear();
  }
  return seconds;
}

void BM_TakeMonitorTick(benchmark::State& state) {
  static const auto seconds = measure_ticks();
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(seconds[i++ % seconds.size()]);
  state.counters["p99_us"] = percentile(seconds, 0.99) * 1e6;
}
BENCHMARK(BM_TakeMonitorTick)->Iterations(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::vector<double> measure_starts() {
  constexpr int starts = 60;
  test_support::shared_x_server();
  if (!gtk_init_check(nullptr, nullptr) || !desktop::voice_capture::x11::voice_hud::prepare()) return {1};
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  vg::HudFrame frame;
  frame.display = {0, 0, 1512, 944};
  frame.pill = vg::HudPill{"Listening", {0.1}, "0:00", false, false, vg::PillKind::listening};
  std::vector<double> seconds;
  for (int i = 0; i < starts; ++i) {
    frame.take_id = "voice-overlay-" + std::to_string(i);
    auto start = Clock::now();
    auto painted = desktop::voice_capture::x11::voice_hud::paint_count();
    (void)desktop::voice_capture::x11::voice_input::begin(frame.take_id, false, [](auto&&...) {});
    desktop::voice_capture::x11::voice_hud::draw(frame);
    // Drawn: GTK has painted the frame, and the server has every request.
    while (desktop::voice_capture::x11::voice_hud::paint_count() == painted) gtk_main_iteration_do(TRUE);
    XSync(display, False);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    std::promise<bool> ended;
    desktop::voice_capture::x11::voice_input::finish(frame.take_id, std::move(ended));
    desktop::voice_capture::x11::voice_hud::draw(std::nullopt);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  return seconds;
}

void BM_TakeStartToHudDrawn(benchmark::State& state) {
  static const auto seconds = measure_starts();
  bench::report(state, seconds);
}
BENCHMARK(BM_TakeStartToHudDrawn)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
