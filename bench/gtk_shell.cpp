// The GTK shell on a private X server: a trivial synchronous command's round trip from a
// real WebKitGTK page (goal: p95 ≤ 2 ms), and a built hidden window shown until its first
// frame is drawn (goal: p95 ≤ 50 ms). Each benchmark collects its samples in one run of
// the shell and reports them one per iteration as manual time, with the p95 as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/samples.h"
#include "tests/support/gtk_harness.h"

namespace {

using namespace quorbit::desktop::testing;
using Clock = std::chrono::steady_clock;

constexpr int round_trips = 2000;
constexpr int shows = 60;

using quorbit::bench::p95;
using quorbit::bench::report;

std::vector<double> measure_round_trips() {
  GtkHarness h;
  h.commands["ping"] = [](const quorbit::desktop::window_shell::AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  h.page("index.html", R"(<script>
(async () => {
  const times = [];
  for (let i = 0; i < 50; i++) await call("ping");  // warm-up
  for (let i = 0; i < )" + std::to_string(round_trips) +
                           R"(; i++) {
    const t = performance.now();
    await call("ping");
    times.push((performance.now() - t) / 1000);
  }
  report(times);
})();
</script>)");
  h.run(
      [](const quorbit::desktop::window_shell::AppHandle& app) {
        (void)app.create_window({.label = "a", .url = "index.html"});
      },
      std::chrono::seconds(120));
  std::vector<double> seconds;
  for (const auto& t : h.reports["a"]) seconds.push_back(t.get<double>());
  return seconds;
}

// One show of the hidden window: from the request to the window's first drawn frame.
struct ShowTimer {
  GtkHarness* h;
  quorbit::desktop::window_shell::AppHandle app;
  std::vector<double> seconds;
  Clock::time_point started;
  gulong handler = 0;

  void next() {
    if (int(seconds.size()) == shows) return app.force_exit(0);
    GtkWidget* window = GTK_WIDGET(h->backend->native_window("a"));
    handler = g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer self) -> gboolean {
                                 auto* t = static_cast<ShowTimer*>(self);
                                 t->seconds.push_back(std::chrono::duration<double>(Clock::now() - t->started).count());
                                 g_signal_handler_disconnect(w, t->handler);
                                 // Hide, let the server settle, then show again.
                                 g_idle_add(
                                     +[](gpointer s) -> gboolean {
                                       auto* timer = static_cast<ShowTimer*>(s);
                                       (void)timer->app.set_visible("a", false);
                                       g_timeout_add(
                                           30,
                                           +[](gpointer s2) -> gboolean {
                                             static_cast<ShowTimer*>(s2)->next();
                                             return G_SOURCE_REMOVE;
                                           },
                                           s);
                                       return G_SOURCE_REMOVE;
                                     },
                                     t);
                                 return FALSE;
                               }),
                               this);
    started = Clock::now();
    (void)app.set_visible("a", true);
  }
};

std::vector<double> measure_shows() {
  GtkHarness h;
  h.page("index.html", "<h1>Palette</h1><script>report(true)</script>");
  ShowTimer timer{&h, h.app->handle(), {}, {}, 0};
  h.until = [&](const quorbit::desktop::window_shell::AppHandle&) {
    timer.next();
    return false;
  };
  h.run(
      [](const quorbit::desktop::window_shell::AppHandle& app) {
        (void)app.create_window({.label = "a", .url = "index.html", .visible = false});
      },
      std::chrono::seconds(120));
  return timer.seconds;
}

void BM_SyncCommandRoundTrip(benchmark::State& state) {
  static const auto seconds = measure_round_trips();
  report(state, seconds);
}
BENCHMARK(BM_SyncCommandRoundTrip)->Iterations(round_trips)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HiddenWindowShownToFirstFrame(benchmark::State& state) {
  static const auto seconds = measure_shows();
  report(state, seconds);
}
BENCHMARK(BM_HiddenWindowShownToFirstFrame)->Iterations(shows)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
