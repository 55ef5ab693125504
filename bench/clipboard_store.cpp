// The clipboard store at scale: opening a history of 10,000 entries (2,000 of them
// pictures with their files) and one keystroke's filter over it must each stay under
// 50 ms; recording and reaping at the default limits (1,000 entries) must stay cheap.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "clipboard/store/store.h"
#include "core/ids/ids.h"
#include "core/sqlite/sqlite.h"

namespace {

using namespace quorbit::clipboard;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'714'550'400'000;

const char* const kWords[] = {"lorem",  "ipsum",  "dolor",  "sit",  "amet",   "commit",  "branch",  "review",
                              "deploy", "kernel", "window", "tray", "screen", "meeting", "invoice", "Zürich"};

std::string sentence(std::mt19937& rng, std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[rng() % std::size(kWords)];
  }
  return out;
}

// Builds a history folder of `count` entries, one in five a picture with its files.
fs::path build_history(std::size_t count) {
  fs::path dir = fs::temp_directory_path() / fmt::format("clipboard-bench-{}", count);
  fs::remove_all(dir);
  { (void)Store::open(dir); }
  auto db = quorbit::core::sqlite::Database::open(dir / "history.sqlite3");
  (void)db->exec("BEGIN");
  auto st = db->prepare(
      "INSERT INTO entries (id, kind, facets, payload, preview, copied_at, secret, pinned, byte_count, image_width, "
      "image_height, thumbnail) VALUES (?1, ?2, '', ?3, ?4, ?5, 0, ?6, ?7, ?8, ?9, ?10)");
  std::mt19937 rng(42);
  std::string png(20'000, 'p');
  for (std::size_t i = 0; i < count; ++i) {
    std::string id = quorbit::core::new_uuid();
    st->reset();
    st->bind(1, id)
        .bind(5, static_cast<std::int64_t>(kNow - static_cast<std::int64_t>(i) * 1000))
        .bind(6, i % 97 == 0 ? 1 : 0);
    if (i % 5 == 0) {
      std::ofstream(dir / "Images" / (id + ".png"), std::ios::binary) << png;
      std::ofstream(dir / "Thumbnails" / (id + ".jpg"), std::ios::binary) << "thumb";
      st->bind(2, "image").bind_null(3).bind(4, "Image").bind(7, static_cast<std::int64_t>(png.size()));
      st->bind(8, 800).bind(9, 600).bind(10, id + ".jpg");
    } else {
      std::string text = sentence(rng, 10 + rng() % 200);
      st->bind(2, "text").bind(3, text).bind(4, text.substr(0, 220)).bind(7, static_cast<std::int64_t>(text.size()));
      st->bind_null(8).bind_null(9).bind_null(10);
    }
    (void)st->run();
  }
  *st = {};
  (void)db->exec("COMMIT");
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
