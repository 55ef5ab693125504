// The clipboard palette as a user sees it, timed from outside the program: quorbit-desktop
// under its own Xvfb with openbox and xcompmgr, another program's text field in front,
// and a history of 1,000 or 10,000 entries. An X client of this benchmark presses the
// palette's shortcut (Control+Alt+V, through XTest) or types into the palette, and reads
// the screen where the palette's first row shows at every repaint (X Damage) until that
// part of the screen has stood still for 600 ms (but for a caret's blink): the list is
// drawn at the read from which on the screen showed what it settled to. A row that
// settles to no drawing at all (an empty list) is no drawn list and ends the run.
//
// Benchmarks, each with its samples as iterations and p50_ms, p95_ms and max_ms as
// counters:
//   FirstOpening/{1000,10000}  the first showing after a launch, the key pressed as soon
//                              as the program says its launch is done (one a launch)
//   Opening/{1000,10000}       later showings, each a while after Escape hid the last one
//   TypedFilter/{1000,10000}   one letter typed into the showing palette's search field
//                              until the list it filters is drawn (then erased again)
//   AfterQuiet/{1000,10000}    a showing once the program and its web process have been
//                              quiet long enough to give back their code pages (about
//                              35 s after the last showing), whose code comes back from
//                              the page cache as the palette shows
//   CopyqShow/{1000,10000}     CopyQ beside it: from `copyq show` being started (the
//                              command a user binds to a key) until its item list is
//                              drawn, CopyQ holding as many text items
//   CopyqFilter/{1000,10000}   a letter typed into CopyQ's window until its filtered list
//                              is drawn
// The CopyQ benchmarks say "copyq is not installed" and skip when it is absent.
//
// Not a test: it takes about eight minutes. Run it from the build folder.
#include <benchmark/benchmark.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/clipboard_history_fixture.h"
#include "tests/support/program.h"
#include "tests/support/resident_code.h"
#include "tests/support/screen_watch.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Pixels = std::vector<unsigned long>;

constexpr int kLaunches = 5;
constexpr int kShowings = 20;
constexpr int kLetters = 20;
constexpr int kQuietShowings = 3;
constexpr unsigned kScreenWidth = 1920, kScreenHeight = 1080;
const std::vector<KeySym> kShortcut{XK_Control_L, XK_Alt_L, XK_v};
// Letters that narrow the fixture's sentences to a few of its words each.
constexpr KeySym kLettersTyped[] = {XK_k, XK_w, XK_z, XK_y, XK_d};

struct Area {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

Pixels read(test_support::ScreenWatch& watch, const Area& a) { return watch.read(a.x, a.y, a.width, a.height); }

// Whether a picture holds anything drawn: more than a few pixels unlike its commonest
// colour (an empty list's row is all background).
bool has_ink(const Pixels& picture) {
  std::map<unsigned long, std::size_t> counts;
  std::size_t commonest = 0;
  for (auto p : picture) commonest = std::max(commonest, ++counts[p]);
  return picture.size() - commonest > picture.size() / 50;
}

// Reads `area` at every repaint from `start` until it has not changed for 600 ms (at most
// 8 s; a change of less than 1 % of it, a caret's blink, is none); the milliseconds from
// `start` to the read from which on it showed what it settled to, or nothing (and why)
// when it never changed from `before` or settled to no drawing.
std::optional<double> until_drawn(test_support::ScreenWatch& watch, const Area& area, const Pixels& before,
                                  Clock::time_point start, std::string& why) {
  Pixels last = before;
  auto changed_at = start;
  bool changed = false;
  const bool settled = watch.until(
      [&] {
        const auto now = Clock::now();
        auto picture = read(watch, area);
        if (!picture.empty() && !test_support::nearly_same(picture, last)) {
          last = std::move(picture);
          changed_at = now;
          changed = true;
        }
        return changed && now - changed_at >= 600ms;
      },
      8s);
  if (!settled) {
    why = changed ? "the screen never stood still" : "nothing changed on the screen";
    return std::nullopt;
  }
  if (last == before || !has_ink(last)) {
    why = "the list settled empty";
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(changed_at - start).count();
}

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The text field of another program, which has the keyboard before each showing.
struct Field {
  explicit Field(const test_support::XSession& x)
      : child({QUORBIT_BINARY_DIR "/tests/fakes/text_field/quorbit-fake-text-field", "--title", "Work"}, x.name(),
              true) {
    std::string line;
    if (!child.read_line(line) || line != "ready") throw std::runtime_error("the text field did not start");
  }
  test_support::Child child;
};

// Brings the text field forward when the palette's hiding left the keyboard elsewhere.
bool field_in_front(const test_support::XSession& x, const Field& field) {
  auto in_front = [&] {
    for (const auto& w : test_support::shown_windows_of(x.name(), static_cast<unsigned long>(field.child.pid())))
      if (test_support::holds_input_focus(x.name(), w)) return true;
    return false;
  };
  if (in_front()) return true;
  std::system(
      fmt::format("DISPLAY={} xdotool search --pid {} windowactivate >/dev/null 2>&1", x.name(), field.child.pid())
          .c_str());
  return test_support::wait_until(in_front, 5s);
}

// Where the palette shows on this screen: 790 × 640 centred in the work area, which is
// the whole screen under openbox without a panel; its first list row's icon and title,
// below the 52-pixel search bar and the list's inset.
constexpr int kPaletteX = int(kScreenWidth - 790) / 2, kPaletteY = int(kScreenHeight - 640) / 2;
constexpr Area kFirstRow{kPaletteX + 16, kPaletteY + 52 + 10 + 4, 300, 24};

// The resident kilobytes of WebKit's code in the processes of `program` (the program
// and its web processes), by process.
std::map<pid_t, long> webkit_code_kb(pid_t program) {
  std::map<pid_t, long> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream stat(it->path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(line.substr(close + 1)) >> state >> parent;
    if (pid != program && !(parent == program && line.contains("(WebKitWebProces)"))) continue;
    out[pid] = test_support::resident_code_kb(pid, "libwebkit2gtk");
  }
  return out;
}

// Waits until each process of `program` that ran at the start holds less than a quarter
// of the WebKit code it held then: it has been quiet and gave its code back.
bool until_code_given_back(pid_t program) {
  const auto before = webkit_code_kb(program);
  return test_support::wait_until(
      [&] {
        const auto now = webkit_code_kb(program);
        int given_back = 0;
        for (const auto& [pid, kb] : now) {
          auto was = before.find(pid);
          if (was == before.end()) continue;
          if (kb >= was->second / 4) return false;
          ++given_back;
        }
        return given_back > 0;
      },
      90s, 500ms);
}

struct Samples {
  std::vector<double> ms;
  std::string failure;  // why the run ended early; empty when it ran through
};

std::map<std::string, Samples>& results() {
  static std::map<std::string, Samples> all;
  return all;
}

// The program with a history of `entries`, the newest copied two hours ago (so that no
// row's age changes while it is read).
struct Quorbit {
  explicit Quorbit(std::size_t entries)
      : home("quorbit-palette-screen",
             fmt::format(
                 R"({{"onboardingVersion": 1, "ClipboardHistoryMaxEntries": {}, "ClipboardHistoryHotKey": {}}})",
                 entries * 2, test_support::stored_binding(R"({"keyCode":9,"modifiers":6144,"keyLabel":"V"})"))) {
    const auto two_hours_ago = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   (std::chrono::system_clock::now() - 2h).time_since_epoch())
                                   .count();
    bench::fill_history(home.path() / ".local" / "share" / "quorbit" / "ClipboardHistory", entries, two_hours_ago);
  }

  // Starts the program and waits until it says its launch is done.
  bool start(const test_support::XSession& x) {
    program.emplace(home.options(x.name()));
    return program->started() && home.launched();
  }

  test_support::ProgramHome home;
  std::optional<test_support::Program> program;
};

// Escape, and the palette gone from the screen (a hidden palette waits far off it).
bool hide(test_support::ScreenWatch& watch, const test_support::XSession& x, const Pixels& desktop) {
  watch.press({XK_Escape});
  return watch.until(
      [&] {
        auto palette = test_support::shown_window(x.name(), "Quorbit Clipboard History");
        return read(watch, kFirstRow) == desktop && (!palette || palette->x < -1000);
      },
      10s);
}

// Types the letters one at a time into the window that has the keyboard, each until the
// list it filters is drawn in `area` (its sample) and then its erasure until the list is
// drawn again.
void type_letters(test_support::ScreenWatch& watch, const Area& area, Samples& typed) {
  std::string why;
  for (int n = 0; n < kLetters; ++n) {
    const auto listed = read(watch, area);
    auto at = Clock::now();
    watch.press({kLettersTyped[n % std::size(kLettersTyped)]});
    auto filtered = until_drawn(watch, area, listed, at, why);
    if (!filtered) return void(typed.failure = "a letter: " + why);
    typed.ms.push_back(*filtered);
    const auto narrowed = read(watch, area);
    at = Clock::now();
    watch.press({XK_BackSpace});
    if (!until_drawn(watch, area, narrowed, at, why)) return void(typed.failure = "an erasure: " + why);
  }
}

void measure_quorbit(std::size_t entries) {
  const auto size = std::to_string(entries);
  auto& first = results()["FirstOpening/" + size];
  auto& later = results()["Opening/" + size];
  auto& typed = results()["TypedFilter/" + size];
  auto& quiet = results()["AfterQuiet/" + size];
  test_support::XSession x(
      {.width = kScreenWidth, .height = kScreenHeight, .window_manager = true, .compositor = true});
  test_support::ScreenWatch watch(x.name());
  watch.move_pointer(0, 0);  // over no row
  Field field(x);
  std::string why;
  for (int launch = 0; launch < kLaunches; ++launch) {
    Quorbit quorbit(entries);
    if (!field_in_front(x, field)) return void(first.failure = "the text field did not come to the front");
    const auto desktop = read(watch, kFirstRow);
    if (!quorbit.start(x)) return void(first.failure = "the program did not launch: " + quorbit.home.log());
    const auto pressed = Clock::now();
    watch.press(kShortcut);
    auto drawn = until_drawn(watch, kFirstRow, desktop, pressed, why);
    if (!drawn) return void(first.failure = "the first showing: " + why);
    first.ms.push_back(*drawn);
    if (launch + 1 < kLaunches) continue;

    // The last launch goes on with the later showings and the typing.
    if (!hide(watch, x, desktop)) return void(later.failure = "Escape did not hide the palette");
    for (int n = 0; n < kShowings; ++n) {
      if (!field_in_front(x, field)) return void(later.failure = "the text field did not come to the front");
      std::this_thread::sleep_for(300ms);  // a while after the last showing
      const auto at = Clock::now();
      watch.press(kShortcut);
      auto shown = until_drawn(watch, kFirstRow, desktop, at, why);
      if (!shown) return void(later.failure = "a showing: " + why);
      later.ms.push_back(*shown);
      if (n + 1 < kShowings && !hide(watch, x, desktop)) return void(later.failure = "Escape did not hide the palette");
    }
    // The palette is up: each letter narrows the list, and its erasure widens it again.
    type_letters(watch, kFirstRow, typed);
    if (!hide(watch, x, desktop)) return void(quiet.failure = "Escape did not hide the palette");
    for (int n = 0; n < kQuietShowings; ++n) {
      if (!field_in_front(x, field)) return void(quiet.failure = "the text field did not come to the front");
      if (!until_code_given_back(quorbit.program->pid()))
        return void(quiet.failure = "the program did not give its code back in 90 s");
      const auto at = Clock::now();
      watch.press(kShortcut);
      auto shown = until_drawn(watch, kFirstRow, desktop, at, why);
      if (!shown) return void(quiet.failure = "a showing after quiet: " + why);
      quiet.ms.push_back(*shown);
      if (!hide(watch, x, desktop)) return void(quiet.failure = "Escape did not hide the palette");
    }
  }
}

// CopyQ in a home of its own on a server of its own, holding `entries` text items like
// the history's.
void measure_copyq(std::size_t entries) {
  const auto size = std::to_string(entries);
  auto& shown = results()["CopyqShow/" + size];
  auto& typed = results()["CopyqFilter/" + size];
  if (!installed("copyq")) return void(shown.failure = typed.failure = "copyq is not installed");
  test_support::XSession x(
      {.width = kScreenWidth, .height = kScreenHeight, .window_manager = true, .compositor = true});
  test_support::ScreenWatch watch(x.name());
  watch.move_pointer(0, 0);
  Field field(x);
  test_support::ProgramHome home("quorbit-palette-screen-copyq", "{}");
  const auto run = (home.path() / "run").string();
  const std::string env =
      fmt::format("HOME='{}' XDG_RUNTIME_DIR='{}' DISPLAY={} ", home.path().string(), run, x.name());
  auto copyq = [&](const std::string& arguments) {
    return std::system((env + "copyq " + arguments + " >/dev/null 2>&1").c_str());
  };
  test_support::Child server({"env", "HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + run, "copyq"}, x.name());
  if (!test_support::wait_until([&] { return copyq("eval 1") == 0; }, 20s))
    return void(shown.failure = typed.failure = "copyq did not start");
  copyq(fmt::format("config maxitems {}", entries));
  // The same words as the history's text entries, the first one newest.
  std::mt19937 rng(42);
  std::string script = "var items = [";
  for (std::size_t i = 0; i < entries; ++i)
    script += fmt::format("{}'{}'", i ? "," : "", bench::sentence(rng, 10 + rng() % 200));
  script += "]; for (var i = items.length - 1; i >= 0; --i) add(items[i]);";
  const auto script_file = home.path() / "fill.js";
  std::ofstream(script_file) << script;
  // Read by CopyQ itself: the items are far more than a command line holds.
  if (copyq(fmt::format("eval \"source('{}')\"", script_file.string())) != 0)
    return void(shown.failure = typed.failure = "copyq did not take the items");
  // Where its list is: the first showing puts the window where it stays.
  copyq("show");
  std::optional<test_support::ShownWindow> window;
  if (!test_support::wait_until(
          [&] {
            for (const auto& w : test_support::shown_windows_of(x.name(), static_cast<unsigned long>(server.pid())))
              window = w;
            return window.has_value();
          },
          20s))
    return void(shown.failure = typed.failure = "copyq's window did not show");
  std::this_thread::sleep_for(1s);
  const auto client = test_support::client_area(x.name(), *window);
  // Its first items, below the tab bar and the tool bar.
  const Area first_rows{client.x + 8, client.y + 40, unsigned(std::min(300, int(client.width) - 16)), 60};
  copyq("hide");
  std::string why;
  Pixels desktop;
  test_support::wait_until([&] {
    desktop = read(watch, first_rows);
    return test_support::shown_windows_of(x.name(), static_cast<unsigned long>(server.pid())).empty();
  });
  for (int n = 0; n < kShowings; ++n) {
    if (!field_in_front(x, field)) return void(shown.failure = "the text field did not come to the front");
    std::this_thread::sleep_for(300ms);
    const auto at = Clock::now();
    copyq("show");
    auto drawn = until_drawn(watch, first_rows, desktop, at, why);
    if (!drawn) return void(shown.failure = "a showing: " + why);
    shown.ms.push_back(*drawn);
    if (n + 1 < kShowings) {
      copyq("hide");
      test_support::wait_until([&] { return read(watch, first_rows) == desktop; });
    }
  }
  type_letters(watch, first_rows, typed);
  copyq("exit");
}

double percentile(std::vector<double> ms, double share) {
  std::sort(ms.begin(), ms.end());
  return ms[std::size_t(double(ms.size() - 1) * share)];
}

// Runs the measuring for a size once and reports one of its figures.
void report(benchmark::State& state, const std::string& name, void (*measure)(std::size_t)) {
  const auto entries = std::size_t(state.range(0));
  const auto key = name + "/" + std::to_string(entries);
  if (!results().contains(key)) measure(entries);
  const auto& samples = results()[key];
  if (!samples.failure.empty() || samples.ms.empty()) {
    state.SkipWithError(samples.failure.empty() ? "no samples" : samples.failure.c_str());
    for (auto _ : state) {
    }
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) state.SetIterationTime(samples.ms[i++ % samples.ms.size()] / 1e3);
  state.counters["p50_ms"] = percentile(samples.ms, 0.5);
  state.counters["p95_ms"] = percentile(samples.ms, 0.95);
  state.counters["max_ms"] = percentile(samples.ms, 1.0);
}

void FirstOpening(benchmark::State& state) { report(state, "FirstOpening", measure_quorbit); }
void Opening(benchmark::State& state) { report(state, "Opening", measure_quorbit); }
void TypedFilter(benchmark::State& state) { report(state, "TypedFilter", measure_quorbit); }
void AfterQuiet(benchmark::State& state) { report(state, "AfterQuiet", measure_quorbit); }
void CopyqShow(benchmark::State& state) { report(state, "CopyqShow", measure_copyq); }
void CopyqFilter(benchmark::State& state) { report(state, "CopyqFilter", measure_copyq); }

BENCHMARK(FirstOpening)->Arg(1000)->Arg(10000)->Iterations(kLaunches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Opening)->Arg(1000)->Arg(10000)->Iterations(kShowings)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TypedFilter)->Arg(1000)->Arg(10000)->Iterations(kLetters)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AfterQuiet)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(kQuietShowings)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CopyqShow)->Arg(1000)->Arg(10000)->Iterations(kShowings)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyqFilter)->Arg(1000)->Arg(10000)->Iterations(kLetters)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
