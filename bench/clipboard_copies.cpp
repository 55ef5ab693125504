// Copies in quick succession reach the clipboard history: on a private X server, 100
// copies by xclip, each started 30 ms after the one before, and the entries the history
// then holds (goal: at least 98). The history runs as in the program: the Linux
// platform's clipboard, the real store in a data folder of its own, the monitor thread.
// When CopyQ is installed, the same loop runs once more with CopyQ watching instead, and
// its count is reported beside ours.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/settings/snapshot.h"
#include "desktop/app/linux_platform.h"
#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ch = desktop::clipboard_history;
using Clock = std::chrono::steady_clock;

constexpr int kCopies = 100;
constexpr auto kApart = 30ms;

// The loop: "copy 1" … "copy 100", each xclip started kApart after the one before.
void copy_loop(const std::string& display) {
  const auto start = Clock::now();
  for (int i = 1; i <= kCopies; ++i) {
    std::this_thread::sleep_until(start + (i - 1) * kApart);
    if (!test_support::xclip(display, "copy " + std::to_string(i))) throw std::runtime_error("xclip failed");
  }
}

// Waits until `count` has not changed for a second (at most 30 s); its last value.
int settled(const std::function<int()>& count) {
  int last = count();
  auto still_since = Clock::now();
  const auto limit = Clock::now() + 30s;
  while (Clock::now() - still_since < 1s && Clock::now() < limit) {
    std::this_thread::sleep_for(50ms);
    if (int now = count(); now != last) {
      last = now;
      still_since = Clock::now();
    }
  }
  return last;
}

int ours(const test_support::XServer& server) {
  const fs::path home = fs::temp_directory_path() / ("quorbit-bench-copies-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  desktop::window_shell::App shell{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  auto app = shell.handle();
  auto history = std::make_shared<ch::ClipboardHistory>();
  app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
  app.manage(history);
  ch::start(app, core::settings::Settings{});
  auto primed = [&] {
    std::lock_guard lock(history->seen_mutex());
    return history->seen_count.has_value();
  };
  if (!test_support::wait_until([&] { return ch::clipboard_history_query(app, "", "all", 1).has_value() && primed(); },
                                30s))
    throw std::runtime_error("the clipboard history did not open");
  copy_loop(server.display());
  const int recorded = settled([&] {
    auto page = ch::clipboard_history_query(app, "", "all", 1000);
    return page ? int((*page)["entries"].size()) : -1;
  });
  history->stop_monitor();
  fs::remove_all(home);
  return recorded;
}

// CopyQ on the same server with a configuration of its own; its item count, or -1 when
// CopyQ is not installed.
int copyq(const test_support::XServer& server) {
  if (std::system("command -v copyq > /dev/null") != 0) {
    std::fprintf(stderr, "CopyQ is not installed: no count beside ours.\n");
    return -1;
  }
  const fs::path home = fs::temp_directory_path() / ("quorbit-bench-copyq-" + std::to_string(::getpid()));
  fs::create_directories(home);
  const std::string env =
      "HOME=" + home.string() + " XDG_CONFIG_HOME=" + (home / "config").string() + " DISPLAY=" + server.display() + " ";
  test_support::Child daemon({"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(), "copyq"},
                             server.display());
  auto count = [&] {
    FILE* p = ::popen((env + "copyq count 2>/dev/null").c_str(), "r");
    int n = -1;
    if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
    if (p) ::pclose(p);
    return n;
  };
  if (!test_support::wait_until([&] { return count() >= 0; }, 30s)) throw std::runtime_error("CopyQ did not start");
  const int before = count();
  copy_loop(server.display());
  const int kept = settled(count) - before;
  std::system((env + "copyq exit > /dev/null 2>&1").c_str());
  fs::remove_all(home);
  return kept;
}

void BM_HundredCopies30msApart(benchmark::State& state) {
  // Kept to the end of the process: the platform's clipboard connections outlive the
  // measurement, and a server that went before them would end the process.
  static auto* server = new test_support::XServer();
  int recorded = 0, peer = -1;
  for (auto _ : state) {
    recorded = ours(*server);
    peer = copyq(*server);
  }
  state.counters["copies"] = kCopies;
  state.counters["recorded"] = recorded;
  state.counters["copyq_recorded"] = peer;
  if (recorded < 98) state.SkipWithError(("only " + std::to_string(recorded) + " of 100 copies were recorded").c_str());
}
BENCHMARK(BM_HundredCopies30msApart)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
