// The library service as pages meet it: `library_query` through the command dispatcher
// (JSON arguments, activity lease, blocking step with the slot, JSON answer) over a
// library of 100,000 items, and the thumbnails of the media scheme, cold and cached.
// Each benchmark reports its 95th percentile in milliseconds (p95_ms).
//
// The items are projected straight into the catalogue (no item files): queries read only
// the catalogue. The thumbnail source is a 2880 × 1800 screenshot.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include <fmt/format.h>

#include "desktop/app/commands.h"
#include "desktop/library_service/state.h"
#include "desktop/library_service/thumbnails.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "library/tests/png_fixture.h"

namespace {

using namespace quorbit;
namespace fs = std::filesystem;
namespace ls = desktop::library_service;
using desktop::window_shell::Answer;

constexpr int kItems = 100'000;

fs::path fresh_folder() {
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "quorbit-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Items with a few hundred words of recognised text each, drawn from a small vocabulary
// so that a three-letter prefix matches many of them.
void fill(library::Library& lib) {
  static const char* words[] = {"invoice", "meeting", "report", "budget",  "release", "window", "terminal",
                                "browser", "kernel",  "design", "summary", "agenda",  "upload", "network"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  auto& db = lib.catalog();
  for (int start = 0; start < kItems; start += 1000) {
    (void)db.exec("BEGIN");
    for (int n = start; n < start + 1000; ++n) {
      library::Item item;
      item.id = library::new_id();
      item.revision_id = library::new_id();
      item.created_at = core::format_rfc3339(std::chrono::sys_seconds{std::chrono::seconds(1'600'000'000 + n * 60)});
      item.updated_at = item.created_at;
      item.title = fmt::format("Screenshot {}", n);
      item.context.capture_mode = "region";
      item.context.captured_at = item.created_at;
      for (int w = 0; w < 120; ++w) item.context.ocr_text += std::string(words[pick(rng)]) + ' ';
      item.payload.value = library::TextPayload{fmt::format("Note {}", n)};
      (void)library::index::upsert(db, item);
    }
    (void)db.exec("COMMIT");
  }
  (void)db.exec("INSERT INTO item_search(item_search) VALUES('optimize'); PRAGMA optimize;");
}

struct Fixture {
  fs::path data = fresh_folder();
  desktop::window_shell::App shell{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  std::shared_ptr<ls::LibraryState> state;
  std::shared_ptr<desktop::dispatch::Dispatcher> dispatcher =
      std::make_shared<desktop::dispatch::Dispatcher>(desktop::app::command_table());
  ls::ThumbnailSource picture;

  Fixture() {
    {
      auto lib = library::Library::open(data / "Library");
      fill(*lib);
    }
    state = std::make_shared<ls::LibraryState>(data);
    shell.handle().manage(state);
    fs::create_directories(data / "pictures");
    picture.picture = data / "pictures" / "shot.png";
    std::ofstream(picture.picture, std::ios::binary) << library::testing::make_png(2880, 1800);
    picture.thumbnail_cache = data / "cache" / "shot";
  }
  ~Fixture() {
    state.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  Answer invoke(std::string command, core::json::Value args) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    desktop::window_shell::IpcRequest request{
        std::move(command),
        std::move(args),
        "library",
        "page",
        shell.handle().page_key(),
        desktop::window_shell::Reply("bench", [&](Answer a) { answered.set_value(std::move(a)); })};
    dispatcher->dispatch(shell.handle(), request);
    return answer.get();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

template <class Work>
void timed(benchmark::State& state, Work work) {
  std::vector<double> times;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!work(state)) return;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

void query(benchmark::State& state, std::string text) {
  auto& f = fixture();
  timed(state, [&](benchmark::State& s) {
    auto answer = f.invoke("library_query", {{"query", {{"text", text}, {"limit", 50}}}});
    if (answer.kind != Answer::Kind::json) {
      s.SkipWithError(answer.failure_text().c_str());
      return false;
    }
    benchmark::DoNotOptimize(answer.body.data());
    return true;
  });
}

void BM_QueryFirstPage(benchmark::State& state) { query(state, ""); }
void BM_QuerySearch3(benchmark::State& state) { query(state, "inv"); }
void BM_QuerySearchWord(benchmark::State& state) { query(state, "budget"); }

// The first thumbnail of a picture: decode, crop, Lanczos3, JPEG, cache write.
void BM_ThumbnailFirst(benchmark::State& state) {
  auto& f = fixture();
  int n = 0;
  timed(state, [&](benchmark::State& s) {
    auto made = ls::thumbnail_bytes(f.picture.picture, f.picture.thumbnail_cache.string() + std::to_string(n++));
    if (!made) s.SkipWithError(made.error().c_str());
    return bool(made);
  });
}

// A thumbnail answered from the cache.
void BM_ThumbnailCached(benchmark::State& state) {
  auto& f = fixture();
  (void)ls::thumbnail_bytes(f.picture.picture, f.picture.thumbnail_cache);
  timed(state, [&](benchmark::State& s) {
    auto cached = ls::thumbnail_bytes(f.picture.picture, f.picture.thumbnail_cache);
    if (!cached) s.SkipWithError(cached.error().c_str());
    return bool(cached);
  });
}

}  // namespace

BENCHMARK(BM_QueryFirstPage)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_QuerySearch3)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_QuerySearchWord)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_ThumbnailFirst)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ThumbnailCached)->Unit(benchmark::kMillisecond)->Iterations(200);
