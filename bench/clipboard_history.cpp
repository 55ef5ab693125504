// The clipboard history as the palette page meets it: one filter keystroke, that is one
// `clipboard_history_query` through the command dispatcher (JSON arguments, the store
// lock, 200 summaries as JSON), over a history of 10,000 entries (goal: p95 ≤ 50 ms).
// The keystrokes type "kernel w" one letter at a time and erase it again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <future>

#include "bench/clipboard_history_fixture.h"
#include "bench/samples.h"
#include "desktop/app/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace {

using namespace quorbit;
namespace fs = std::filesystem;
namespace ch = desktop::clipboard_history;
using desktop::window_shell::Answer;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 10'000;
constexpr int kKeystrokes = 400;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("quorbit-bench-clipboard-" + std::to_string(::getpid()));
  desktop::window_shell::App shell{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  std::shared_ptr<ch::ClipboardHistory> history = std::make_shared<ch::ClipboardHistory>();
  std::shared_ptr<desktop::dispatch::Dispatcher> dispatcher =
      std::make_shared<desktop::dispatch::Dispatcher>(desktop::app::command_table());

  Fixture() {
    bench::fill_history(dir, kEntries, desktop::records::now_ms());
    auto store = clipboard::Store::open(dir);
    if (!store) throw std::runtime_error(store.error().message);
    history->install_store(std::move(*store));
    auto app = shell.handle();
    app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::HeadlessPlatform>()}));
    app.manage(history);
  }
  ~Fixture() { fs::remove_all(dir); }

  // The page's call: the dispatcher runs it on the task pool and answers through the reply.
  Answer invoke(std::string command, core::json::Value args) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    desktop::window_shell::IpcRequest request{std::move(command),
                                              std::move(args),
                                              "clipboard-history",
                                              "page",
                                              shell.handle().page_key(),
                                              desktop::window_shell::Reply("bench", [&](Answer a) { answered.set_value(std::move(a)); })};
    dispatcher->dispatch(shell.handle(), request);
    return answer.get();
  }
};

std::vector<double> measure_keystrokes() {
  Fixture f;
  const std::string typed = "kernel w";
  std::vector<double> seconds;
  for (int i = 0; i < kKeystrokes; ++i) {
    // Up the word and back down: "k", "ke", … "kernel w", "kernel ", … "k", "".
    int step = i % int(2 * typed.size());
    auto length = step < int(typed.size()) ? std::size_t(step + 1) : std::size_t(2 * typed.size() - step - 1);
    core::json::Value args{{"query", typed.substr(0, length)}, {"filter", "all"}, {"limit", 200}};
    auto start = Clock::now();
    auto answer = f.invoke("clipboard_history_query", std::move(args));
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (answer.kind != Answer::Kind::json) throw std::runtime_error(answer.failure_text());
  }
  return seconds;
}

void BM_FilterKeystrokeThroughDispatcher10k(benchmark::State& state) {
  static const auto seconds = measure_keystrokes();
  bench::report(state, seconds);
}
BENCHMARK(BM_FilterKeystrokeThroughDispatcher10k)
    ->Iterations(kKeystrokes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
