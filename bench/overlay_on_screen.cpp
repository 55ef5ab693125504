// What the user sees of the capture overlays from the key on, timed from outside: for
// each screen size, Xvfb with openbox, xcompmgr and a tint2 panel, the fake client's
// root pattern and a window of its own, and quorbit-desktop in a home of its own with
// its library window open. A sample presses a shortcut through XTest and reads the root
// back at every repaint (X Damage), as another program sees the screen, until the
// overlay shows at a probe outside our windows: the region and window overlays dim the
// screen there, the colour picker shows its loupe around the pointer. Escape ends it.
// Meanwhile a probe inside the library window notes every frame that shows the desktop
// where the library is (a blink: our window gone before the overlay covers the screen).
//
// Beside it, flameshot's region overlay timed the same way in the same run, from its
// `flameshot gui` started (the command a user binds to a key) with its daemon running on
// a session bus of its own; "flameshot is not installed" when it is not.
//
//   overlay_on_screen [--samples N] [--sizes 1080p,4k] [--no-compositor]
//
// Prints one row a figure, journeys-style: p50, p95, the goal (p95 ≤ 150 ms), met or
// not, and the blinks seen (none is the goal; without a compositor, where our windows
// must leave the screen for the desktop under them to be read, they are only noted). A
// warm-up press before each series is not counted. Run it from the build folder (it
// starts build/desktop/quorbit-desktop). Not a test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/fakes/x11_client/pattern.h"
#include "tests/support/program.h"
#include "tests/support/screen_watch.h"
#include "tests/support/shown_windows.h"
#include "tests/support/tint2_panel.h"
#include "tests/support/x_session.h"

namespace {

using namespace std::chrono_literals;
using namespace quorbit;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double goal_ms = 150;

// A 16 × 16 block where the root pattern is bright (its red and green bytes are the
// pixel's x and y, low bits), left of where the library opens and above the panel, at
// both sizes.
constexpr int probe_x = 230, probe_y = 998, probe_size = 16;

struct Series {
  std::string name;
  std::vector<double> ms;
  int blinks = 0;            // samples in which the desktop showed where the library is
  int missed = 0;            // samples whose overlay never showed
  std::string skipped;       // why the series did not run
  bool ours = true;          // a figure with a goal (a peer's has none)
  bool blink_counts = true;  // the desktop under the library is a blink (the colour picker's frozen frame shows it)
  bool blink_unavoidable = false;  // no compositor: our windows must leave the screen for what is under them
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(double(v.size()) * p))];
}

unsigned channel(unsigned long pixel, int shift) { return unsigned(pixel >> shift) & 0xFF; }

// Every pixel of the block darker than `before` by a fifth or more: an overlay dims it.
bool dimmed(const std::vector<unsigned long>& now, const std::vector<unsigned long>& before) {
  if (now.size() != before.size() || now.empty()) return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    for (int shift : {16, 8})
      if (channel(now[i], shift) * 5 > channel(before[i], shift) * 4 + 10) return false;
  return true;
}

// The loupe's white border crosses the column above the pointer 73 to 74 pixels up.
bool loupe_shown(test_support::ScreenWatch& watch, int x, int y) {
  for (unsigned long p : watch.read(x, y - 80, 1, 12))
    if (p == 0xFFFFFF) return true;
  return false;
}

// The desktop pattern of a root rectangle, 0xRRGGBB row by row.
std::vector<unsigned long> pattern(int x, int y, unsigned w, unsigned h) {
  std::vector<unsigned long> out;
  for (unsigned row = 0; row < h; ++row)
    for (unsigned col = 0; col < w; ++col) {
      auto p = test_fakes::pattern_at(std::uint32_t(x + int(col)), std::uint32_t(y + int(row)));
      out.push_back((static_cast<unsigned long>(p.r) << 16) | (static_cast<unsigned long>(p.g) << 8) | p.b);
    }
  return out;
}

struct Library {
  int x = 0, y = 0;                    // a block inside the library window
  std::vector<unsigned long> desktop;  // the desktop pattern there
};

enum class Shows { dim, loupe };

// One press of `keys` until the overlay shows, or nothing after 5 s; `frozen` gets the
// time at which the desktop first showed where the library is (for the colour picker,
// its frozen frame), when it did.
std::optional<double> sample(test_support::ScreenWatch& watch, const std::vector<KeySym>& keys, Shows shows,
                             const std::optional<Library>& library, std::optional<double>& frozen) {
  const auto before = watch.read(probe_x, probe_y, probe_size, probe_size);
  const auto t0 = Clock::now();
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  frozen.reset();
  auto look = [&] {
    if (library && !frozen && watch.read(library->x, library->y, 8, 8) == library->desktop) frozen = since();
    if (shows == Shows::loupe) return loupe_shown(watch, probe_x + 8, probe_y + 8);
    return dimmed(watch.read(probe_x, probe_y, probe_size, probe_size), before);
  };
  watch.press(keys);
  const bool shown = watch.until(look, 5s);
  const double ms = since();
  // Escape, then the screen as before and the program at rest again.
  watch.press({XK_Escape});
  (void)watch.until([&] { return watch.read(probe_x, probe_y, probe_size, probe_size) == before; }, 5s);
  std::this_thread::sleep_for(400ms);
  if (!shown) return std::nullopt;
  return ms;
}

// The series of `samples` presses (after one not counted); for the colour picker a
// second series, of its frozen frame on the screen.
std::vector<Series> run_series(const std::string& name, test_support::ScreenWatch& watch,
                               const std::vector<KeySym>& keys, Shows shows, const std::optional<Library>& library,
                               int samples) {
  Series s{name, {}, 0, 0, {}, true, shows == Shows::dim};
  Series frozen_frame{name + ", frozen frame", {}, 0, 0, {}, true, false};
  std::optional<double> frozen;
  (void)sample(watch, keys, shows, library, frozen);  // warm-up
  for (int i = 0; i < samples; ++i) {
    auto ms = sample(watch, keys, shows, library, frozen);
    if (ms)
      s.ms.push_back(*ms);
    else
      ++s.missed;
    if (frozen) {
      s.blinks += s.blink_counts;
      frozen_frame.ms.push_back(*frozen);
    } else {
      ++frozen_frame.missed;
    }
  }
  if (shows != Shows::loupe) return {s};
  s.name += ", loupe";
  return {frozen_frame, s};
}

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// flameshot's region overlay from `flameshot gui`, its daemon on a bus of its own.
Series flameshot(const test_support::XSession& x, test_support::ScreenWatch& watch, const fs::path& home, int samples) {
  Series s{"flameshot gui", {}, 0, 0, {}, false, false};
  if (!installed("flameshot")) {
    s.skipped = "flameshot is not installed";
    return s;
  }
  fs::create_directories(home / ".config" / "flameshot");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(home / ".config" / "flameshot" / "flameshot.ini")
      << "[General]\nshowHelp=false\nshowSidePanelButton=false\nshowStartupLaunchMessage=false\n"
         "showDesktopNotification=false\ndisabledTrayIcon=true\ncheckForUpdates=false\nstartupLaunch=false\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  test_support::Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, x.name(), true);
  std::string address;
  if (!bus.read_line(address) || address.empty()) {
    s.skipped = "no session bus for flameshot";
    return s;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  test_support::Child daemon({"flameshot"}, x.name());
  std::this_thread::sleep_for(2s);  // its daemon on the bus
  auto one = [&]() -> std::optional<double> {
    const auto before = watch.read(probe_x, probe_y, probe_size, probe_size);
    const auto t0 = Clock::now();
    test_support::Child gui({"flameshot", "gui"}, x.name());
    const bool shown =
        watch.until([&] { return dimmed(watch.read(probe_x, probe_y, probe_size, probe_size), before); }, 5s);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    watch.press({XK_Escape});
    (void)watch.until([&] { return watch.read(probe_x, probe_y, probe_size, probe_size) == before; }, 5s);
    std::this_thread::sleep_for(400ms);
    if (!shown) return std::nullopt;
    return ms;
  };
  (void)one();
  for (int i = 0; i < samples; ++i) {
    if (auto ms = one())
      s.ms.push_back(*ms);
    else
      ++s.missed;
  }
  return s;
}

// The program's settings: the region (Control+Alt+R), window (Control+Alt+W), colour
// (Control+Alt+P) and library (Control+Alt+L) shortcuts; no card.
std::string settings() {
  auto binding = [](int key, const char* label) {
    return test_support::stored_binding(
        fmt::format(R"({{"keyCode":{},"modifiers":6144,"keyLabel":"{}"}})", key, label));
  };
  return fmt::format(R"({{"onboardingVersion": 1, "ShowQuickPreviewAfterCapture": false, "CaptureRegionHotKey": {}, )"
                     R"("CaptureWindowHotKey": {}, "PickColorHotKey": {}, "OpenLibraryHotKey": {}}})",
                     binding(15, "R"), binding(13, "W"), binding(35, "P"), binding(37, "L"));
}

std::vector<Series> one_size(unsigned width, unsigned height, bool compositor, int samples) {
  std::vector<Series> out;
  const std::string size = fmt::format("{}×{}", width, height);
  test_support::XSession x({.width = width, .height = height, .window_manager = true, .compositor = compositor});
  test_support::Tint2Panel panel(x);
  test_support::FakeXClient painter(
      x, {"--root", "--window", "name=editor,x=60,y=80,w=500,h=400,color=3050a0,title=Notes"});
  test_support::ProgramHome home("quorbit-overlay-bench", settings());
  test_support::Program program(home.options(x.name()));
  if (!program.started() || !home.launched()) {
    out.push_back({size, {}, 0, 0, "quorbit-desktop did not launch: " + home.log()});
    return out;
  }
  test_support::ScreenWatch watch(x.name());
  watch.press({XK_Control_L, XK_Alt_L, XK_l});
  auto library_window = test_support::settled_window(x.name(), "Quorbit Library", 30s);
  std::optional<Library> library;
  if (library_window) {
    Library l{
        library_window->x + int(library_window->width) / 2, library_window->y + int(library_window->height) / 2, {}};
    l.desktop = pattern(l.x, l.y, 8, 8);
    library = l;
  }
  watch.move_pointer(probe_x + 8, probe_y + 8);
  const std::string suffix = " " + size + (compositor ? ", xcompmgr" : ", no compositor");
  if (!library) out.push_back({"library window" + suffix, {}, 0, 0, "the library window did not show"});
  const auto start = out.size();
  const std::pair<const char*, std::vector<KeySym>> dims[] = {{"region overlay", {XK_Control_L, XK_Alt_L, XK_r}},
                                                              {"window overlay", {XK_Control_L, XK_Alt_L, XK_w}}};
  for (const auto& [name, keys] : dims)
    for (auto& s : run_series(name + suffix, watch, keys, Shows::dim, library, samples)) out.push_back(std::move(s));
  for (auto& s :
       run_series("colour picker" + suffix, watch, {XK_Control_L, XK_Alt_L, XK_p}, Shows::loupe, library, samples))
    out.push_back(std::move(s));
  for (auto i = start; i < out.size(); ++i) out[i].blink_unavoidable = !compositor;
  program.stop();
  const auto flameshot_home = home.path() / "flameshot";
  auto peer = flameshot(x, watch, flameshot_home, samples);
  peer.name += suffix;
  out.push_back(std::move(peer));
  return out;
}

void print(const std::vector<Series>& all) {
  std::printf("\n%-46s %8s %8s %8s  %-4s %s\n", "key → overlay on screen", "p50 ms", "p95 ms", "goal", "met", "notes");
  for (const auto& s : all) {
    if (!s.skipped.empty() && s.ms.empty()) {
      std::printf("%-46s %8s %8s %8s  %-4s %s\n", s.name.c_str(), "-", "-", "", "", s.skipped.c_str());
      continue;
    }
    const bool ours = s.ours;
    const double p95 = percentile(s.ms, 0.95);
    std::string notes = fmt::format("{} samples", s.ms.size());
    if (s.missed) notes += fmt::format(", {} never showed", s.missed);
    if (s.blink_counts)
      notes += fmt::format(", {} with the desktop shown where the library is{}", s.blinks,
                           s.blink_unavoidable ? " (unavoidable without a compositor)" : "");
    std::printf("%-46s %8.1f %8.1f %8s  %-4s %s\n", s.name.c_str(), percentile(s.ms, 0.5), p95,
                ours ? fmt::format("≤ {:.0f}", goal_ms).c_str() : "peer",
                ours ? (p95 <= goal_ms && s.missed == 0 && (s.blinks == 0 || s.blink_unavoidable) ? "yes" : "NO") : "",
                notes.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 20;
  std::string sizes = "1080p,4k";
  bool compositor = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) samples = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) sizes = argv[++i];
    if (std::strcmp(argv[i], "--no-compositor") == 0) compositor = false;
  }
  std::vector<Series> all;
  for (const auto& [name, w, h] : {std::tuple{"1080p", 1920u, 1080u}, std::tuple{"4k", 3840u, 2160u}})
    if (("," + sizes + ",").find(std::string(",") + name + ",") != std::string::npos)
      for (auto& s : one_size(w, h, compositor, samples)) all.push_back(std::move(s));
  print(all);
  return 0;
}
