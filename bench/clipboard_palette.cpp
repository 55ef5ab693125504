// The clipboard palette on a private X server with openbox, over another program's text
// field that has the keyboard:
// - the clipboard-history shortcut's `toggle` until the palette is mapped and has the
//   keyboard, with 1,000 entries in the history (goal: p95 ≤ 100 ms);
// - paste-back, from the page's `clipboard_history_paste` until the pasted text is in the
//   GTK field of the other program (goal: p95 ≤ 300 ms).
// Each benchmark collects its samples in one run of the program's shell and reports them
// one per iteration as manual time, with the p95 as a counter.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/clipboard_history_fixture.h"
#include "bench/samples.h"
#include "desktop/clipboard_history/tests/x11/palette_app.h"
#include "tests/support/clipboard_owner.h"

namespace {

using namespace quorbit::desktop::testing;
using Clock = std::chrono::steady_clock;
namespace ch = quorbit::desktop::clipboard_history;
namespace clipboard_palette = quorbit::desktop::clipboard_palette;

constexpr int kWarmUp = 3;
constexpr int kShows = 40;
constexpr int kPastes = 40;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Why a measuring run ended early, on standard error.
void fail(const char* why) { std::fprintf(stderr, "Clipboard palette benchmark ended early: %s\n", why); }

// Brings the text field's program to the front when something else is there (a palette
// that has just hidden leaves the focus wherever the window manager puts it).
bool field_in_front(const quorbit::desktop::window_shell::AppHandle& app, const TextField& field) {
  if (PaletteApp::in_front(app, field.pid())) return true;
  (void)PaletteApp::platform_of(app).applications->activate_application(field.pid());
  return quorbit::test_support::wait_until([&] { return PaletteApp::in_front(app, field.pid()); },
                                           std::chrono::seconds(5));
}

void await_history(const quorbit::desktop::window_shell::AppHandle& app) {
  if (!quorbit::test_support::wait_until([&] { return ch::clipboard_history_query(app, "", "all", 1).has_value(); },
                                         std::chrono::seconds(30)))
    throw std::runtime_error("the clipboard history did not open");
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the first poll primes
}

std::vector<double> measure_shows() {
  PaletteApp palette;
  quorbit::bench::fill_history(palette.store_folder(), 1'000, quorbit::desktop::records::now_ms());
  TextField field("Work");
  if (!field.ready()) throw std::runtime_error("the text field did not start");
  std::vector<double> seconds;
  palette.run(
      [&](const quorbit::desktop::window_shell::AppHandle& app) {
        await_history(app);
        for (int i = 0; i < kWarmUp + kShows; ++i) {
          if (!field_in_front(app, field)) return fail("the text field did not come to the front");
          auto start = Clock::now();
          clipboard_palette::toggle(app);
          while (!PaletteApp::platform_of(app).palette_panel->palette_window_is_key_on_active_space(
              app, clipboard_palette::label)) {
            if (since(start) > 5) return fail("the palette did not take the keyboard");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
          if (i >= kWarmUp) seconds.push_back(since(start));
          std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the page lists the entries
          clipboard_palette::hide(app);
          // Hidden for the window manager as well before the next showing.
          (void)quorbit::test_support::wait_until([&] { return !PaletteApp::in_front(app, ::getpid()); },
                                                  std::chrono::seconds(2));
        }
      },
      std::chrono::seconds(300));
  return seconds;
}

std::vector<double> measure_pastes() {
  PaletteApp palette;
  TextField field("Target");
  if (!field.ready()) throw std::runtime_error("the text field did not start");
  std::vector<double> seconds;
  palette.run(
      [&](const quorbit::desktop::window_shell::AppHandle& app) {
        await_history(app);
        // Previews are trimmed: the copies have no spaces at their ends to lose.
        for (std::string text : {"first-entry", "second-entry"}) {
          quorbit::test_support::xclip(quorbit::test_support::shared_x_server().display(), text);
          if (!quorbit::test_support::wait_until([&] {
                auto listed = PaletteApp::previews(app);
                return !listed.empty() && listed[0] == text;
              }))
            return fail("a copy was not listed");
        }
        auto page = ch::clipboard_history_query(app, "", "all", 2);
        std::string ids[] = {(*page)["entries"][0]["id"].get<std::string>(),
                             (*page)["entries"][1]["id"].get<std::string>()};
        for (int i = 0; i < kWarmUp + kPastes; ++i) {
          if (!field_in_front(app, field)) return fail("the text field did not come to the front");
          PaletteApp::set_paste_target(app, *PaletteApp::platform_of(app).applications->keyboard_focus_application());
          auto seen = field.changes();
          auto start = Clock::now();
          auto answer = palette.invoke(app, "clipboard_history_paste", {{"id", ids[i % 2]}, {"reveal", false}});
          if (!field.changed_after(seen, std::chrono::seconds(5))) return fail("the paste did not reach the field");
          if (i >= kWarmUp) seconds.push_back(since(start));
          answer.wait();
        }
      },
      std::chrono::seconds(300));
  return seconds;
}

void check(benchmark::State& state, const std::vector<double>& seconds, int expected) {
  if (int(seconds.size()) != expected) state.SkipWithError("the run ended early");
}

void BM_ShortcutToPaletteFocused1k(benchmark::State& state) {
  static const auto seconds = measure_shows();
  check(state, seconds, kShows);
  if (!seconds.empty()) quorbit::bench::report(state, seconds);
}
BENCHMARK(BM_ShortcutToPaletteFocused1k)->Iterations(kShows)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PasteBackIntoTextField(benchmark::State& state) {
  static const auto seconds = measure_pastes();
  check(state, seconds, kPastes);
  if (!seconds.empty()) quorbit::bench::report(state, seconds);
}
BENCHMARK(BM_PasteBackIntoTextField)->Iterations(kPastes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
