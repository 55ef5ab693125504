// Global shortcuts on a private X server, keys sent with XTest from a client of their own:
//   - a grabbed shortcut's key press to its handler on the main thread, where the capture
//     dispatcher is called (goal: p95 ≤ 15 ms of the 150 ms overlay goal);
//   - the held voice chord's key press and release to the voice routing's call (goal:
//     p95 ≤ 20 ms);
//   - the CPU time the process spends over one idle second with a key watch and the
//     held-chord watcher running (goal: none; they sleep until a key changes).
// Each benchmark collects its samples in one run of the shell and reports them one per
// iteration as manual time, with the p95 as a counter.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/samples.h"
#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/platform/voice_routing.h"
#include "tests/support/gtk_harness.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace quorbit::desktop::testing;
namespace platform = quorbit::platform;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int presses = 100;

using quorbit::bench::p95;
using quorbit::bench::report;

// The moment of the last call, written on the main thread.
struct Stamp {
  std::atomic<std::int64_t> at{0};
  void now() { at = Clock::now().time_since_epoch().count(); }
  // Waits (up to a second) for a stamp after `since`; its distance in seconds, or -1.
  double after(Clock::time_point since) {
    for (int i = 0; i < 10000; ++i) {
      auto t = at.load();
      if (t > since.time_since_epoch().count()) return double(t - since.time_since_epoch().count()) * 1e-9;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return -1;
  }
};

struct TimedRouting : platform::VoiceRouting {
  Stamp press, release;
  void shortcut_with_grace(const quorbit::desktop::window_shell::AppHandle&, bool pressed, bool, bool) override {
    (pressed ? press : release).now();
  }
  void rectangle(const quorbit::desktop::window_shell::AppHandle&) override {}
  void dictation(const quorbit::desktop::window_shell::AppHandle&, bool) override {}
  void upgrade_dictation(const quorbit::desktop::window_shell::AppHandle&, bool) override {}
  void cancel(const quorbit::desktop::window_shell::AppHandle&) override {}
};

struct Samples {
  std::vector<double> dispatch, chord_press, chord_release, idle_cpu;
};

// The keys of a shortcut pressed (modifiers first) or released (key first) through XTest.
void keys(Display* x, const std::vector<KeySym>& syms, bool down) {
  auto order = syms;
  if (!down) std::reverse(order.begin(), order.end());
  for (auto sym : order) XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down, CurrentTime);
  XFlush(x);
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Samples measure() {
  Samples out;
  fs::path dir = fs::temp_directory_path() / ("quorbit-hotkeys-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkHarness h;
  platform::LinuxPlatform linux;
  auto routing = std::make_shared<TimedRouting>();
  auto app = h.app->handle();
  app.manage(std::shared_ptr<quorbit::core::settings::SettingsState>(
      quorbit::core::settings::SettingsState::open(dir / "settings.json").value()));
  app.manage(std::shared_ptr<platform::VoiceRouting>(routing));
  Stamp dispatched;
  std::thread worker;
  h.run(
      [&](const quorbit::desktop::window_shell::AppHandle& a) {
        worker = std::thread([&, a] {
          (void)linux.shortcuts->register_hotkey(a, platform::HotkeyAction::OpenLibrary, "Control+Alt+KeyL",
                                                 [&](platform::HotkeyAction) { dispatched.now(); });
          (void)linux.shortcuts->register_hotkey(a, platform::HotkeyAction::VoiceCapture, "Control+Alt+Space", {});
          (void)linux.shortcuts->register_hotkey(a, platform::HotkeyAction::OpenSettings, "Native:62:0", {});
          Display* x = XOpenDisplay(nullptr);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          for (int i = 0; i < presses; ++i) {
            keys(x, {XK_Control_L, XK_Alt_L}, true);
            auto pressed = Clock::now();
            keys(x, {XK_l}, true);
            out.dispatch.push_back(dispatched.after(pressed));
            keys(x, {XK_Control_L, XK_Alt_L, XK_l}, false);

            keys(x, {XK_Control_L, XK_Alt_L}, true);
            pressed = Clock::now();
            keys(x, {XK_space}, true);
            out.chord_press.push_back(routing->press.after(pressed));
            auto released = Clock::now();
            keys(x, {XK_space}, false);
            out.chord_release.push_back(routing->release.after(released));
            keys(x, {XK_Control_L, XK_Alt_L}, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          XCloseDisplay(x);
          // Idle: nothing pressed for a second; the process's CPU time meanwhile.
          for (int i = 0; i < 3; ++i) {
            auto before = cpu_seconds();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            out.idle_cpu.push_back(cpu_seconds() - before);
          }
          a.force_exit(0);
        });
      },
      std::chrono::seconds(300));
  worker.join();
  fs::remove_all(dir);
  return out;
}

const Samples& samples() {
  static const Samples s = measure();
  return s;
}

void BM_ShortcutKeyPressToDispatch(benchmark::State& state) { report(state, samples().dispatch); }
BENCHMARK(BM_ShortcutKeyPressToDispatch)->Iterations(presses)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VoiceChordPressToRouting(benchmark::State& state) { report(state, samples().chord_press); }
BENCHMARK(BM_VoiceChordPressToRouting)->Iterations(presses)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VoiceChordReleaseToRouting(benchmark::State& state) { report(state, samples().chord_release); }
BENCHMARK(BM_VoiceChordReleaseToRouting)->Iterations(presses)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU seconds per idle second with the watchers running.
void BM_IdleWatchersCpu(benchmark::State& state) { report(state, samples().idle_cpu); }
BENCHMARK(BM_IdleWatchersCpu)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
