// Where the memory goes in a session of ordinary use: quorbit-desktop under its own Xvfb
// with openbox and a compositor, its tray driven from a panel of this program's own, in
// a temporary home whose library already holds 1,000 pictures (their text read at an
// earlier launch) and whose clipboard history 1,000 entries. The session: launch, 20
// full-screen captures, the editor opened and closed 5 times, the library, the clipboard
// palette and settings each opened and closed. Then the proportional set size (PSS) of
// every process of the program (its web processes and helpers included) is read from
// /proc, by process and, within each, by mapping (the file mapped, or the kind of
// anonymous memory); and again after 60 s idle.
//
// Beside it, the same figure for the peers when they are installed: flameshot's daemon,
// and CopyQ holding 1,000 items (each on the same X server, in its own home).
//
// Counters of the one benchmark, "session": total_mb and idle_total_mb (goals: 400 and
// 300 MB), flameshot_mb and copyq_mb (0 when the peer is not installed). Not a test:
// it takes about three minutes. Run it from the build folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "bench/clipboard_history_fixture.h"
#include "core/png/encode.h"
#include "desktop/app/tests/x11/journey.h"
#include "desktop/library_service/enrichment.h"
#include "library/library.h"
#include "tests/support/program.h"

namespace {

using namespace quorbit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- reading the memory of processes -----------------------------------------------

struct Usage {
  std::string name;                          // the process's command name
  double pss_mb = 0;                         // Pss of smaps_rollup
  std::map<std::string, double> by_mapping;  // MB by mapping, from smaps
};

std::string command_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(in, name);
  return name;
}

// A mapping's name in the table: its file's name, or the kind of anonymous memory.
std::string mapping_name(const std::string& header) {
  std::istringstream fields(header);
  std::string range, perms, offset, device, inode, path;
  fields >> range >> perms >> offset >> device >> inode;
  std::getline(fields >> std::ws, path);
  if (path.empty()) return "[anonymous]";
  if (path.front() == '[') return path;
  if (path.starts_with("/memfd:")) return "memfd:" + path.substr(7, path.find(' ') - 7);
  auto name = fs::path(path).filename().string();
  // Fonts, icon caches and the like by kind: hundreds of small files otherwise.
  for (const char* kind : {".ttf", ".otf", ".ttc", ".pcf"})
    if (name.ends_with(kind)) return std::string("fonts (") + kind + ")";
  return name;
}

Usage usage_of(pid_t pid) {
  Usage u{command_of(pid), 0, {}};
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::string line, current = "[anonymous]";
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (!std::isupper(static_cast<unsigned char>(line.front())) || line.find(':') == std::string::npos ||
        line.find(' ') < line.find(':')) {
      current = mapping_name(line);
      continue;
    }
    if (line.starts_with("Pss:")) {
      const double mb = std::stod(line.substr(4)) / 1024;
      u.by_mapping[current] += mb;
      u.pss_mb += mb;
    }
  }
  return u;
}

double report(const std::string& title, const std::vector<pid_t>& pids) {
  std::vector<Usage> all;
  for (auto pid : pids) all.push_back(usage_of(pid));
  std::sort(all.begin(), all.end(), [](const Usage& a, const Usage& b) { return a.pss_mb > b.pss_mb; });
  double total = 0;
  std::printf("\n%s\n%s\n", title.c_str(), std::string(title.size(), '-').c_str());
  for (const auto& u : all) {
    total += u.pss_mb;
    std::printf("  %-28s %8.1f MB\n", u.name.c_str(), u.pss_mb);
    std::vector<std::pair<double, std::string>> largest;
    for (const auto& [name, mb] : u.by_mapping) largest.emplace_back(mb, name);
    std::sort(largest.rbegin(), largest.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(largest.size(), 10) && largest[i].first >= 1; ++i)
      std::printf("      %-36s %8.1f MB\n", largest[i].second.c_str(), largest[i].first);
  }
  std::printf("  %-28s %8.1f MB\n", "total", total);
  return total;
}

// Every process whose environment names this home (a peer started in it, and what it
// started).
std::vector<pid_t> processes_in(const fs::path& home) {
  const std::string wanted = "HOME=" + home.string();
  std::vector<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto environment = test_support::read_file(it->path() / "environ");
    for (std::size_t at = 0; at < environment.size();) {
      const auto end_of = environment.find('\0', at);
      if (environment.compare(at, end_of - at, wanted) == 0) {
        out.push_back(std::stoi(name));
        break;
      }
      if (end_of == std::string::npos) break;
      at = end_of + 1;
    }
  }
  return out;
}

// ---- the session ---------------------------------------------------------------------

// 1,000 pictures in the library, as 1,000 captures of a 1280 × 800 screen would leave it.
void fill_library(const fs::path& root) {
  auto library = library::Library::open(root);
  if (!library) throw std::runtime_error(library.error().message);
  platform::RgbaImage screen{1280, 800, std::vector<std::uint8_t>(1280 * 800 * 4, 255)};
  std::mt19937 rng(3);
  for (int n = 0; n < 1000; ++n) {
    // A different picture each time: a band of text-like noise moves down the screen.
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 1280; ++x) {
        auto* p = &screen.pixels[(std::size_t(y) * 1280 + x) * 4];
        const bool text = (y + n * 7) % 28 < 14 && x > 200 && rng() % 3 == 0;
        p[0] = p[1] = p[2] = text ? std::uint8_t(30 + rng() % 40) : std::uint8_t(x < 200 ? 236 : 250);
      }
    auto png = core::png::encode(screen, core::png::Encoding::opaque_screen);
    library::NewItem item;
    item.id = core::new_uuid();
    item.title = fmt::format("Screenshot {}", n);
    item.context.capture_mode = "full";
    item.context.captured_at = core::format_rfc3339(core::system_clock().now() - std::chrono::minutes(n));
    item.payload = library::NewImage{1280, 800};
    if (auto made = library->ingest(item, *png); !made) throw std::runtime_error(made.error().message);
  }
  // As a library the program has used before: the text of its older pictures was read at
  // an earlier launch. Without the mark the program spends the whole session and its
  // idle minute reading 1,000 pictures (one every 400 ms), which is a first launch's
  // work and not what a resident program holds.
  if (auto marked = library->mark_finished(desktop::library_service::backfill_marker); !marked)
    throw std::runtime_error(marked.error().message);
}

// Opens a window from the tray, lets it draw, and closes it with its window manager's
// close; false when it never shows.
bool open_and_close(desktop::app::testing::TrayProgram& quorbit, const test_support::XServer& x,
                    const std::string& item, const std::string& title, std::chrono::seconds settle) {
  auto shown = quorbit.open_from_tray(x, item, title);
  if (!shown) {
    std::fprintf(stderr, "%s did not show %s\n", item.c_str(), title.c_str());
    return false;
  }
  std::this_thread::sleep_for(settle);
  test_support::close_window(x.display(), shown->client);
  return test_support::wait_until([&] { return !test_support::shown_window(x.display(), title); }, 20s);
}

// The newest window of the program that was not shown before, or nothing.
std::optional<test_support::ShownWindow> new_window(const test_support::XServer& x, pid_t pid,
                                                    const std::vector<test_support::ShownWindow>& before) {
  for (const auto& w : test_support::shown_windows_of(x.display(), pid))
    if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.client == w.client; })) return w;
  return std::nullopt;
}

bool run_session(desktop::app::testing::TrayProgram& quorbit, const test_support::XServer& x) {
  const auto pid = quorbit.program->pid();
  const std::size_t items = quorbit.items();
  for (int n = 1; n <= 20; ++n) {
    if (!quorbit.panel->click("Capture Screen") ||
        !test_support::wait_until([&] { return quorbit.items() == items + std::size_t(n); }, 30s)) {
      std::fprintf(stderr, "capture %d did not reach the library\n", n);
      return false;
    }
  }
  std::fprintf(stderr, "20 captures in the library\n");
  for (int n = 0; n < 5; ++n) {
    const auto before = test_support::shown_windows_of(x.display(), pid);
    std::optional<test_support::ShownWindow> editor;
    if (!quorbit.panel->click("Open Editor") ||
        !test_support::wait_until([&] { return (editor = new_window(x, pid, before)).has_value(); }, 30s)) {
      std::fprintf(stderr, "the editor did not open\n");
      return false;
    }
    std::this_thread::sleep_for(2s);
    test_support::close_window(x.display(), editor->client);
    test_support::wait_until([&] { return !new_window(x, pid, before); }, 20s);
  }
  std::fprintf(stderr, "the editor opened and closed 5 times\n");
  if (!open_and_close(quorbit, x, "Open Library", "Quorbit Library", 8s)) return false;
  // The palette on its shortcut (Control+Alt+V), over no window of ours.
  desktop::app::testing::on_display(x, "xdotool key ctrl+alt+v");
  if (!test_support::wait_until(
          [&] { return test_support::shown_window(x.display(), "Quorbit Clipboard History").has_value(); }, 20s)) {
    std::fprintf(stderr, "the palette did not open\n");
    return false;
  }
  std::this_thread::sleep_for(4s);
  desktop::app::testing::on_display(x, "xdotool key Escape");
  test_support::wait_until(
      [&] { return !test_support::shown_window(x.display(), "Quorbit Clipboard History").has_value(); }, 20s);
  return open_and_close(quorbit, x, "Settings", "Settings", 4s);
}

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A peer started in a home of its own on the test's display; its processes' PSS after
// it has settled.
double peer(const test_support::XServer& x, const std::string& name, const std::string& start,
            const std::string& then = "") {
  if (!installed(name)) {
    std::printf("\n%s is not installed\n", name.c_str());
    return 0;
  }
  test_support::ProgramHome home("quorbit-memory-" + name, "{}");
  const std::string env = fmt::format("HOME='{}' DISPLAY={} XDG_RUNTIME_DIR='{}' ", home.path().string(), x.display(),
                                      (home.path() / "run").string());
  std::system((env + start + " >/dev/null 2>&1 &").c_str());
  std::this_thread::sleep_for(5s);
  if (!then.empty()) std::system((env + then + " >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(10s);
  const auto pids = processes_in(home.path());
  const double total = report(name + " (" + start + ")", pids);
  for (auto pid : pids) ::kill(pid, SIGTERM);
  test_support::wait_until([&] { return processes_in(home.path()).empty(); }, 10s);
  return total;
}

void session(benchmark::State& state) {
  for (auto _ : state) {
    test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
    desktop::app::testing::TrayProgram quorbit(
        "quorbit-memory", R"({"onboardingVersion": 1, "ClipboardHistoryHotKey": )" +
                              test_support::stored_binding(R"({"keyCode":9,"modifiers":6144,"keyLabel":"V"})") + "}");
    fill_library(quorbit.home.library());
    bench::fill_history(
        quorbit.home.path() / ".local" / "share" / "quorbit" / "ClipboardHistory", 1000,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    if (!quorbit.start(x)) {
      state.SkipWithError("the program did not start");
      std::fprintf(stderr, "%s\n", quorbit.home.log().c_str());
      return;
    }
    // A step that does not come is reported, and the memory is read all the same.
    if (!run_session(quorbit, x)) std::printf("\nThe session did not run to its end (see the messages).\n");
    state.counters["total_mb"] = report("after the session", quorbit.home.processes());
    std::this_thread::sleep_for(60s);
    state.counters["idle_total_mb"] = report("idle, 60 s later", quorbit.home.processes());
    quorbit.panel->click("Quit Quorbit");
    quorbit.program->wait(30s);

    state.counters["flameshot_mb"] = peer(x, "flameshot", "flameshot");
    state.counters["copyq_mb"] =
        peer(x, "copyq", "copyq", "copyq eval 'for (var i = 0; i < 1000; ++i) add(\"clipboard entry \" + i)'");
  }
}
BENCHMARK(session)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
