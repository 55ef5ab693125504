// How long the tray's "Quit Quorbit" takes to end quorbit-desktop, from the click to the
// process's exit, under its own Xvfb with openbox and a compositor and its tray driven
// from a panel of this program's own. Each iteration is a fresh launch in a fresh home,
// and quits in one of two moments a user meets:
//   idle               the program launched and left alone for two seconds;
//   library_after_capture
//                      a screen capture whose card has shown, then the library opened
//                      from the tray and drawn with the capture's tile, and the quit at
//                      once (the library's page still holds its connections for the
//                      tile's picture).
// Counters of each benchmark: max_s and p95_s over its iterations (goal: at most 2 s
// every time). Not a test: it takes about two minutes. Run it from the build folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "desktop/app/tests/x11/journey.h"
#include "tests/support/program.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"

namespace {

using namespace quorbit;
using namespace std::chrono_literals;
using desktop::app::testing::TrayProgram;

enum class Moment { idle, library_after_capture };

// Brings the program to the moment; false (with the reason printed) when a step does not come.
bool reach(Moment moment, TrayProgram& quorbit, const test_support::XServer& x) {
  if (moment == Moment::idle) {
    std::this_thread::sleep_for(2s);
    return true;
  }
  if (!quorbit.panel->click("Capture Screen") || !test_support::wait_until([&] { return quorbit.items() == 1; }, 30s) ||
      !test_support::settled_window(x.display(), "Quorbit screenshots")) {
    std::fprintf(stderr, "the capture showed no card\n");
    return false;
  }
  if (!quorbit.open_from_tray(x, "Open Library", "Quorbit Library") ||
      !test_support::settled_window(x.display(), "Quorbit Library")) {
    std::fprintf(stderr, "the library did not open\n");
    return false;
  }
  return true;
}

void quit(benchmark::State& state, Moment moment) {
  std::vector<double> seconds;
  for (auto _ : state) {
    test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
    TrayProgram quorbit("quorbit-quit-bench", R"({"onboardingVersion": 1})");
    if (!quorbit.start(x) || !reach(moment, quorbit, x)) {
      std::fprintf(stderr, "%s\n", quorbit.home.log().c_str());
      state.SkipWithError("the program did not reach the moment of the quit");
      return;
    }
    const auto clicked = std::chrono::steady_clock::now();
    if (!quorbit.panel->click("Quit Quorbit")) {
      state.SkipWithError("the menu has no Quit Quorbit");
      return;
    }
    const auto status = quorbit.program->wait(30s);
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    if (!test_support::Program::exited_cleanly(status)) {
      std::fprintf(stderr, "%s\n", quorbit.home.log().c_str());
      state.SkipWithError("the program did not end by itself with 0 within 30 s");
      return;
    }
    state.SetIterationTime(taken);
    seconds.push_back(taken);
    std::printf("  quit %s: %.2f s\n", moment == Moment::idle ? "idle" : "library after capture", taken);
  }
  if (seconds.empty()) return;
  std::sort(seconds.begin(), seconds.end());
  state.counters["max_s"] = seconds.back();
  state.counters["p95_s"] = seconds[std::min(seconds.size() - 1, std::size_t(0.95 * double(seconds.size())))];
}

void BM_QuitIdle(benchmark::State& state) { quit(state, Moment::idle); }
void BM_QuitLibraryAfterCapture(benchmark::State& state) { quit(state, Moment::library_after_capture); }
BENCHMARK(BM_QuitIdle)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_QuitLibraryAfterCapture)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
