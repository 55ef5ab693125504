// The X11 capture back end on a 3840 × 2160 Xvfb screen painted with the test pattern:
//
//   - FullScreenToRgba: the main display grabbed into RGBA (target ≤ 50 ms p95);
//   - ShortcutToOverlayShown: a region capture's start (the whole root frozen in the X
//     server, then the overlay mapped over it on the GTK thread) to its first frame on the
//     screen, read back through X Damage by another client; none of our windows shown
//     (target ≤ 150 ms p95);
//   - HideWait: the wait for the screen to repaint under one hidden window of ours,
//     reported apart (counter hide_wait_ms).
//
// The capture's PNG encoding is timed by bench/png_encode.
//
// Run with --benchmark_repetitions=20 to read the p95 row.
#include <benchmark/benchmark.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <future>
#include <thread>

#include "desktop/capture/x11/frame_picker.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "tests/support/gtk_thread.h"
#include "tests/support/screen_watch.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit::platform;
using namespace quorbit::platform::x11;
using quorbit::desktop::capture::x11::FramePicker;
using quorbit::desktop::capture::x11::FrozenPixmaps;
using quorbit::desktop::capture::x11::PostToGtk;
using quorbit::desktop::capture::x11::Selection;
using quorbit::desktop::capture::x11::SelectionMode;
using quorbit::test_support::Child;
using quorbit::test_support::XSession;

double p95(const std::vector<double>& v) {
  auto sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * 0.95))];
}

struct World {
  std::unique_ptr<XSession> session;
  std::unique_ptr<Child> painter;
  std::unique_ptr<quorbit::test_support::GtkThread> gtk;
  std::unique_ptr<FramePicker> backend;

  World() {
    session = std::make_unique<XSession>(quorbit::test_support::XSessionOptions{.width = 3840, .height = 2160});
    painter = std::make_unique<Child>(
        std::vector<std::string>{QUORBIT_BINARY_DIR "/tests/fakes/x11_client/quorbit-fake-x11-client", "--root"},
        session->name(), true);
    std::string line;
    while (painter->read_line(line) && line != "ready") {
    }
    setenv("DISPLAY", session->name().c_str(), 1);
    gtk = std::make_unique<quorbit::test_support::GtkThread>();
    backend = std::make_unique<FramePicker>(std::make_shared<CaptureBackend>(std::make_unique<ScreenCapture>(
                                                Connection::open(session->name().c_str()), OwnWindows{})),
                                            post());
  }
  ~World() {
    backend.reset();
    gtk.reset();
  }
  static PostToGtk post() { return quorbit::test_support::GtkThread::poster(); }
  void run(std::function<void()> f) { gtk->run(std::move(f)); }
};

World& world() {
  static World* w = new World;  // ended by main, before the server goes
  return *w;
}

void FullScreenToRgba(benchmark::State& state) {
  auto& screen = world().backend->screen();
  for (auto _ : state) {
    auto shot = screen.main_display(false);
    if (!shot) state.SkipWithError(shot.error().display().c_str());
    benchmark::DoNotOptimize(shot);
  }
}
BENCHMARK(FullScreenToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the capture's start to the overlay's first frame on the screen: the frozen frame
// of the whole root, the overlay mapped and drawn (it dims the screen), and the X server
// showing it, as a second client reads it back at the screen's centre.
void ShortcutToOverlayShown(benchmark::State& state) {
  auto& w = world();
  quorbit::test_support::ScreenWatch watch(w.session->name());
  const int cx = 3840 / 2 - 8, cy = 2160 / 2 - 8;
  auto centre = [&] { return watch.read(cx, cy, 16, 16); };
  const auto screen = centre();
  for (auto _ : state) {
    auto frozen = w.backend->screen().freeze(false);
    if (!frozen) {
      state.SkipWithError(frozen.error().display().c_str());
      break;
    }
    const FrozenPixmaps pixmaps{(*frozen)->picture(), (*frozen)->dimmed(), (*frozen)->width(), (*frozen)->height()};
    w.post()([&] { w.backend->overlay().start(SelectionMode::region, pixmaps, {}, 1, [](Result<Selection>) {}); });
    (void)watch.until([&] { return centre() != screen; }, std::chrono::seconds(10));
    state.PauseTiming();
    w.run([&] { w.backend->cancel_pick(); });
    (void)watch.until([&] { return centre() == screen; }, std::chrono::seconds(10));
    frozen->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(ShortcutToOverlayShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void HideWait(benchmark::State& state) {
  auto& session = *world().session;
  Display* d = XOpenDisplay(session.name().c_str());
  XSetWindowAttributes a{};
  a.background_pixel = 0xFF00FF;
  a.override_redirect = True;
  Window ours = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapRaised(d, ours);
  XSync(d, False);
  ScreenCapture screen(Connection::open(session.name().c_str()), [ours] { return std::vector<Window>{ours}; });
  std::vector<double> waits;
  for (auto _ : state) {
    auto image = screen.rgba_with_visibility({0, 0, 3840, 2160}, 3840, 2160, true);
    benchmark::DoNotOptimize(image);
    waits.push_back(double(screen.last_hide_wait().count()));
  }
  state.counters["hide_wait_ms_p95"] = p95(waits);
  XCloseDisplay(d);
}
BENCHMARK(HideWait)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // GDK ends the program when its server goes away under a running loop: stop it first.
  delete &world();
  return 0;
}
