// Where the memory goes in a session of ordinary use: quorbit-desktop under its own Xvfb
// with openbox and a compositor, its tray driven from a panel of this program's own, in
// a temporary home whose library already holds 1,000 pictures (their text read at an
// earlier launch) and whose clipboard history 1,000 entries. The session, driven as a
// user would (the tray's items, the program's shortcuts and keys and clicks through
// xdotool): launch, 20 full-screen captures and 5 regions dragged on Control+Alt+R (each
// with its card), the editor opened from the tray 5 times (a tool chosen and a drag over
// its empty canvas) and closed, the library searched four times (Control+F), the
// clipboard palette opened twice (Control+Alt+V, once filtered), 3 colours picked,
// settings opened and closed. Then the proportional set size (PSS) of every process of
// the program (its web processes and helpers included) is read from /proc, by process
// and, within each, by kind of mapping and by mapping (the file mapped, or the kind of
// anonymous memory); and again after 60 s idle. Each table comes twice: the kernel's
// PSS, which splits a library's pages with every other program on the machine that maps
// them (other instances, other WebKit users), and, as root, the same as if the program
// ran alone (see usage_alone).
//
// Beside it, the same figure for the peers when they are installed: flameshot's daemon,
// and CopyQ holding 1,000 items (each on the same X server, in its own home).
//
// Counters of the one benchmark, "session", as if alone: total_mb and idle_total_mb
// (goals: 400 and 220 MB), idle_main_mb, idle_web_mb and idle_network_mb (the three
// processes idle); kernel_total_mb and kernel_idle_total_mb (the kernel's PSS);
// flameshot_mb and copyq_mb (0 when the peer is not installed). Not a test: it takes
// about four minutes. Run it from the build folder. QUORBIT_MEMORY_ENV, a list of
// NAME=value separated by ';', adds to the program's environment (and so its web
// processes'), for measuring a setting before it is made in the code.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <unordered_map>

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
  std::map<std::string, double> by_class;    // MB by kind of mapping (see class_of)
};

// The kind of a mapping, for the table that sums them: the heap of brk, anonymous memory
// (malloc's arenas and large buffers, a script engine's heap, GPU-less drawing buffers),
// thread stacks, shared memory (memfd, /dev/shm, SysV segments), the code and data of
// shared libraries, the program's own file, fonts, and every other file.
std::string class_of(const std::string& mapping, const std::string& program) {
  if (mapping == "[heap]") return "heap (brk)";
  if (mapping == "[anonymous]") return "anonymous";
  if (mapping.starts_with("[stack")) return "stacks";
  if (mapping.starts_with("memfd:") || mapping.starts_with("SYSV") || mapping.starts_with("shm") ||
      mapping.starts_with("wayland-shm") || mapping.starts_with("pulse-shm"))
    return "shared memory";
  if (mapping.starts_with("fonts (")) return "fonts";
  if (mapping.starts_with("[")) return "kernel ([vdso] …)";
  if (mapping == program) return "program file";
  if (mapping.find(".so") != std::string::npos) return "libraries (.so)";
  return "other files";
}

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
  Usage u{command_of(pid), 0, {}, {}};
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
      u.by_class[class_of(current, u.name)] += mb;
      u.pss_mb += mb;
    }
  }
  return u;
}

// The same table as if the program ran alone on the machine: a resident page is split
// only among the program's own processes that map it and its X server (which maps the
// shared-memory pictures), not also among other programs (other instances, other WebKit
// users) that happen to map the same library pages. Read from /proc/PID/pagemap, whose
// page frame numbers need root; without them, nothing.
std::optional<std::vector<Usage>> usage_alone(std::vector<pid_t> pids, pid_t x_server) {
  const std::size_t ours = pids.size();
  if (x_server > 0) pids.push_back(x_server);
  struct Range {
    std::uintptr_t start, end;
    std::string mapping;
  };
  std::vector<std::vector<std::pair<std::uint64_t, const std::string*>>> pages(pids.size());
  std::vector<std::vector<Range>> ranges(pids.size());
  std::unordered_map<std::uint64_t, int> mappers;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    std::ifstream smaps(fmt::format("/proc/{}/smaps", pids[i]));
    std::string line;
    while (std::getline(smaps, line)) {
      if (line.empty()) continue;
      const auto dash = line.find('-');
      if (dash != std::string::npos && dash < line.find(' ') && std::isxdigit(static_cast<unsigned char>(line[0])) &&
          !line.starts_with("Rss:")) {
        const auto space = line.find(' ');
        ranges[i].push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                             std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16), mapping_name(line)});
      } else if (line.starts_with("Rss:") && !ranges[i].empty() && std::stod(line.substr(4)) == 0) {
        ranges[i].pop_back();  // nothing resident: its page table need not be read
      }
    }
    const int fd = ::open(fmt::format("/proc/{}/pagemap", pids[i]).c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint64_t> entries;
    for (const auto& r : ranges[i]) {
      entries.resize((r.end - r.start) / 4096);
      const auto bytes = ::pread(fd, entries.data(), entries.size() * 8, off_t(r.start / 4096 * 8));
      for (std::size_t n = 0; bytes > 0 && n < std::size_t(bytes) / 8; ++n) {
        if (!(entries[n] >> 63)) continue;  // not present (swapped out or never touched)
        const auto frame = entries[n] & ((1ull << 55) - 1);
        if (frame == 0) {
          ::close(fd);
          return std::nullopt;  // frame numbers hidden: not root
        }
        pages[i].emplace_back(frame, &r.mapping);
        ++mappers[frame];
      }
    }
    ::close(fd);
  }
  std::vector<Usage> out;
  for (std::size_t i = 0; i < ours; ++i) {
    Usage u{command_of(pids[i]), 0, {}, {}};
    for (const auto& [frame, mapping] : pages[i]) {
      const double mb = 4096.0 / mappers[frame] / (1024 * 1024);
      u.by_mapping[*mapping] += mb;
      u.by_class[class_of(*mapping, u.name)] += mb;
      u.pss_mb += mb;
    }
    out.push_back(std::move(u));
  }
  return out;
}

// The figures of one reading: the total, and each process's by its command name (a name
// twice, as two web processes, adds up).
struct Reading {
  double total = 0;
  std::map<std::string, double> by_process;
};

Reading table(const std::string& title, std::vector<Usage> all) {
  std::sort(all.begin(), all.end(), [](const Usage& a, const Usage& b) { return a.pss_mb > b.pss_mb; });
  double total = 0;
  std::printf("\n%s\n%s\n", title.c_str(), std::string(title.size(), '-').c_str());
  for (const auto& u : all) {
    total += u.pss_mb;
    std::printf("  %-28s %8.1f MB\n", u.name.c_str(), u.pss_mb);
    std::string classes = "   ";
    for (const auto& [kind, mb] : u.by_class)
      if (mb >= 0.5) classes += fmt::format(" {} {:.1f};", kind, mb);
    std::printf("  %s\n", classes.c_str());
    std::vector<std::pair<double, std::string>> largest;
    for (const auto& [name, mb] : u.by_mapping) largest.emplace_back(mb, name);
    std::sort(largest.rbegin(), largest.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(largest.size(), 10) && largest[i].first >= 1; ++i)
      std::printf("      %-36s %8.1f MB\n", largest[i].second.c_str(), largest[i].first);
  }
  std::printf("  %-28s %8.1f MB\n", "total", total);
  Reading reading{total, {}};
  for (const auto& u : all) reading.by_process[u.name] += u.pss_mb;
  return reading;
}

// The kernel's PSS of the processes, and (as root) the same as if the program ran alone.
struct Readings {
  Reading pss, alone;
};

Readings report(const std::string& title, const std::vector<pid_t>& pids, const test_support::XServer& x) {
  std::vector<Usage> all;
  for (auto pid : pids) all.push_back(usage_of(pid));
  Readings out{table(title, std::move(all)), {}};
  auto alone = usage_alone(pids, x.server_pid());
  out.alone = alone ? table(title + ", as if alone on the machine", std::move(*alone)) : out.pss;
  return out;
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
  desktop::records::RgbaImage screen{1280, 800, std::vector<std::uint8_t>(1280 * 800 * 4, 255)};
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

// Waits for a window of the program with this title to show; its frame, or nothing.
std::optional<test_support::ShownWindow> wait_for(const test_support::XServer& x, const std::string& title) {
  std::optional<test_support::ShownWindow> shown;
  test_support::wait_until([&] { return (shown = test_support::shown_window(x.display(), title)).has_value(); }, 30s);
  return shown;
}

bool gone(const test_support::XServer& x, const std::string& title) {
  return test_support::wait_until([&] { return !test_support::shown_window(x.display(), title).has_value(); }, 20s);
}

// Keys typed into a window of ours: it is made active first, as a click on it would.
void type_into(const test_support::XServer& x, const test_support::ShownWindow& w, const std::string& keys) {
  desktop::app::testing::on_display(x, fmt::format("xdotool windowactivate --sync {} {}", w.client, keys));
}

// A condensed day of use, as a user meets the program: screen and region captures (each
// with its card), the editor opened and closed, the library searched, the clipboard
// palette opened and filtered, colours picked, settings opened. Every step waits for
// what it brings about; the pauses between steps are a user's reading time.
bool run_session(desktop::app::testing::TrayProgram& quorbit, const test_support::XServer& x) {
  const auto pid = quorbit.program->pid();
  std::size_t items = quorbit.items();
  for (int n = 1; n <= 20; ++n) {
    if (!quorbit.panel->click("Capture Screen") ||
        !test_support::wait_until([&] { return quorbit.items() == items + 1; }, 30s)) {
      std::fprintf(stderr, "capture %d did not reach the library\n", n);
      return false;
    }
    ++items;
  }
  // Regions dragged over the screen from the shortcut (Control+Alt+R).
  for (int n = 0; n < 5; ++n) {
    desktop::app::testing::on_display(x, "xdotool key ctrl+alt+r");
    if (!test_support::wait_until([&] { return test_support::pointer_grabbed(x.display()); }, 30s)) {
      std::fprintf(stderr, "the region overlay did not come\n");
      return false;
    }
    desktop::app::testing::on_display(
        x, fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {} mousemove {} {} mouseup 1", 200 + 60 * n,
                       150 + 40 * n, 500 + 60 * n, 400 + 40 * n, 900 + 60 * n, 700 + 40 * n));
    if (!test_support::wait_until([&] { return quorbit.items() == items + 1; }, 30s)) {
      std::fprintf(stderr, "region %d did not reach the library\n", n + 1);
      return false;
    }
    ++items;
    std::this_thread::sleep_for(1s);
  }
  std::fprintf(stderr, "20 screen and 5 region captures in the library\n");
  for (int n = 0; n < 5; ++n) {
    const auto before = test_support::shown_windows_of(x.display(), pid);
    std::optional<test_support::ShownWindow> editor;
    if (!quorbit.panel->click("Open Editor") ||
        !test_support::wait_until([&] { return (editor = new_window(x, pid, before)).has_value(); }, 30s)) {
      std::fprintf(stderr, "the editor did not open\n");
      return false;
    }
    std::this_thread::sleep_for(2s);
    // The tray's item opens the editor without a picture: a tool chosen (R, the
    // rectangle) and a drag over its canvas, as a user trying it.
    type_into(x, *editor, "key r");
    const int left = editor->x + int(editor->width) / 3, top = editor->y + int(editor->height) / 3;
    desktop::app::testing::on_display(x, fmt::format("xdotool mousemove {} {} mousedown 1 mousemove {} {} mouseup 1",
                                                     left, top, left + 150, top + 100));
    std::this_thread::sleep_for(1s);
    test_support::close_window(x.display(), editor->client);
    test_support::wait_until([&] { return !new_window(x, pid, before); }, 20s);
  }
  std::fprintf(stderr, "the editor opened and closed 5 times\n");
  // The library searched for a word, a title and a short prefix (Control+F reaches its
  // search field), each left to draw its results.
  auto library = quorbit.open_from_tray(x, "Open Library", "Quorbit Library");
  if (!library) {
    std::fprintf(stderr, "the library did not show\n");
    return false;
  }
  std::this_thread::sleep_for(3s);
  for (const char* query : {"Screenshot", "Screenshot 42", "Sc", "Screenshot 7"}) {
    type_into(x, *library, fmt::format("key ctrl+f key ctrl+a type --delay 40 '{}'", query));
    std::this_thread::sleep_for(2s);
  }
  type_into(x, *library, "key ctrl+f key ctrl+a key BackSpace key End");
  std::this_thread::sleep_for(2s);
  test_support::close_window(x.display(), library->client);
  if (!gone(x, "Quorbit Library")) return false;
  std::fprintf(stderr, "the library searched\n");
  // The palette on its shortcut (Control+Alt+V), over no window of ours, twice: once only
  // looked at, once filtered.
  for (const char* filter : {"", "entry 5"}) {
    desktop::app::testing::on_display(x, "xdotool key ctrl+alt+v");
    auto palette = wait_for(x, "Quorbit Clipboard History");
    if (!palette) {
      std::fprintf(stderr, "the palette did not open\n");
      return false;
    }
    std::this_thread::sleep_for(2s);
    if (*filter) desktop::app::testing::on_display(x, fmt::format("xdotool type --delay 60 '{}'", filter));
    std::this_thread::sleep_for(2s);
    desktop::app::testing::on_display(x, "xdotool key Escape");
    gone(x, "Quorbit Clipboard History");
  }
  std::fprintf(stderr, "the palette opened twice\n");
  // Colours picked from the tray's item, each with a click at another place.
  for (int n = 0; n < 3; ++n) {
    desktop::app::testing::on_display(x, fmt::format("xdotool mousemove {} {}", 300 + 400 * n, 300 + 200 * n));
    // The picker waits mapped off the screen between picks: it has come when it covers
    // the screen.
    auto over_the_screen = [&] {
      auto w = test_support::shown_window(x.display(), "Pick a color");
      return w && w->x < 1920 && w->y < 1080 && w->x + int(w->width) > 0 && w->y + int(w->height) > 0;
    };
    if (!quorbit.panel->click("Pick Color") || !test_support::wait_until(over_the_screen, 30s)) {
      std::fprintf(stderr, "the colour picker did not come\n");
      return false;
    }
    std::this_thread::sleep_for(1500ms);
    desktop::app::testing::on_display(x, "xdotool mousemove_relative 5 5 click 1");
    test_support::wait_until([&] { return !over_the_screen(); }, 20s);
    std::this_thread::sleep_for(1500ms);
  }
  std::fprintf(stderr, "3 colours picked\n");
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
  const double total = report(name + " (" + start + ")", pids, x).alone.total;
  for (auto pid : pids) ::kill(pid, SIGTERM);
  test_support::wait_until([&] { return processes_in(home.path()).empty(); }, 10s);
  return total;
}

void session(benchmark::State& state) {
  for (auto _ : state) {
    test_support::XServer x({.window_manager = true, .compositor = true, .width = 1920, .height = 1080});
    desktop::app::testing::TrayProgram quorbit(
        "quorbit-memory", R"({"onboardingVersion": 1, "ClipboardHistoryHotKey": )" +
                              test_support::stored_binding(R"({"keyCode":9,"modifiers":6144,"keyLabel":"V"})") +
                              R"(, "CaptureRegionHotKey": )" +
                              test_support::stored_binding(R"({"keyCode":15,"modifiers":6144,"keyLabel":"R"})") + "}");
    fill_library(quorbit.home.library());
    bench::fill_history(
        quorbit.home.path() / ".local" / "share" / "quorbit" / "ClipboardHistory", 1000,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::vector<std::string> extra;
    if (const char* more = std::getenv("QUORBIT_MEMORY_ENV")) {
      std::istringstream list(more);
      for (std::string e; std::getline(list, e, ';');)
        if (e.find('=') != std::string::npos) extra.push_back(e);
    }
    if (!quorbit.start(x, extra)) {
      state.SkipWithError("the program did not start");
      std::fprintf(stderr, "%s\n", quorbit.home.log().c_str());
      return;
    }
    // A step that does not come is reported, and the memory is read all the same.
    if (!run_session(quorbit, x)) std::printf("\nThe session did not run to its end (see the messages).\n");
    // The goals' figures are those as if alone (the kernel's PSS beside them): pages of
    // WebKit and GTK that other programs on the machine map would otherwise lower them.
    const auto after = report("after the session", quorbit.home.processes(), x);
    state.counters["total_mb"] = after.alone.total;
    state.counters["kernel_total_mb"] = after.pss.total;
    std::this_thread::sleep_for(60s);
    const auto idle = report("idle, 60 s later", quorbit.home.processes(), x);
    state.counters["idle_total_mb"] = idle.alone.total;
    state.counters["kernel_idle_total_mb"] = idle.pss.total;
    // The three that hold nearly all of it: the program, its web process(es), WebKit's
    // network process (command names as the kernel keeps them, 15 characters).
    for (const auto& [counter, name] :
         {std::pair{"idle_main_mb", "quorbit-desktop"}, std::pair{"idle_web_mb", "WebKitWebProces"},
          std::pair{"idle_network_mb", "WebKitNetworkPr"}}) {
      const auto found = idle.alone.by_process.find(name);
      state.counters[counter] = found == idle.alone.by_process.end() ? 0 : found->second;
    }
    quorbit.panel->click("Quit Quorbit");
    quorbit.program->wait(30s);

    state.counters["flameshot_mb"] = peer(x, "flameshot", "flameshot");
    state.counters["copyq_mb"] =
        peer(x, "copyq", "copyq", "copyq eval 'for (var i = 0; i < 1000; ++i) add(\"clipboard entry \" + i)'");
  }
}
BENCHMARK(session)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
