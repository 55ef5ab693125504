// The clipboard store at scale: opening a history of 10,000 entries (2,000 of them
// pictures with their files) and one keystroke's filter over it must each stay under
// 50 ms; recording and reaping at the default limits (1,000 entries) must stay cheap.
#include <benchmark/benchmark.h>

#include <random>

#include <fmt/format.h>

#include "bench/clipboard_history_fixture.h"
#include "clipboard/store/store.h"
#include "core/ids/ids.h"

namespace {

using namespace quorbit::clipboard;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'714'550'400'000;

using quorbit::bench::sentence;

// Builds a history folder of `count` entries, one in five a picture with its files.
fs::path build_history(std::size_t count) {
  fs::path dir = fs::temp_directory_path() / fmt::format("clipboard-bench-{}", count);
  quorbit::bench::fill_history(dir, count, kNow);
  return dir;
}

const fs::path& history_10k() {
  static const fs::path dir = build_history(10'000);
  return dir;
}

void BM_Open10k(benchmark::State& state) {
  const auto& dir = history_10k();
  for (auto _ : state) {
    auto store = Store::open(dir);
    if (!store || store->entries().size() != 10'000) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_Open10k)->Unit(benchmark::kMillisecond);

void BM_Filter10k(benchmark::State& state, std::string query, search::Filter filter) {
  auto store = Store::open(history_10k());
  for (auto _ : state) {
    auto page = store->query(query, filter, 200);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK_CAPTURE(BM_Filter10k, one_letter, std::string("r"), search::Filter::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter10k, word, std::string("Review"), search::Filter::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter10k, missing, std::string("xylophone"), search::Filter::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter10k, non_ascii, std::string("zür"), search::Filter::all)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter10k, images, std::string(""), search::Filter::image)->Unit(benchmark::kMillisecond);

// One copy recorded into a full default-sized history, followed by the reap that keeps
// it at 1,000 entries (one entry deleted in a transaction with its checkpoint).
void BM_RecordAtDefaultLimit(benchmark::State& state) {
  fs::path dir = build_history(1'000);
  auto store = Store::open(dir);
  (void)store->set_retention(Retention{}, kNow);
  std::mt19937 rng(1);
  std::int64_t t = kNow;
  for (auto _ : state) {
    Entry e;
    e.id = quorbit::core::new_uuid();
    e.payload = sentence(rng, 30) + std::to_string(t);
    e.preview = *e.payload;
    e.byte_count = static_cast<std::int64_t>(e.payload->size());
    e.copied_at = ++t;
    auto r = store->record(std::move(e), std::nullopt, std::nullopt);
    auto reaped = store->reap(t);
    if (!r || !reaped) state.SkipWithError("record failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_RecordAtDefaultLimit)->Unit(benchmark::kMicrosecond);

}  // namespace
