// Catalogue queries over a library of 100,000 items with OCR-sized text: first pages
// with totals, deep pages through cursors, short and long searches, filters, facets;
// searches asked for the first time (BM_FirstSearch*, a different query each time), an
// item's write with the common words kept, a capture's write and the look for the
// common words in steps. Each benchmark reports its 95th percentile in milliseconds
// (p95_ms).
//
// The items are projected straight into the catalogue (no item files): queries read
// only the catalogue.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "library/folders.h"
#include "library/library.h"
#include "library/tests/png_fixture.h"

namespace {

using namespace quorbit::library;
namespace fs = std::filesystem;

constexpr int kItems = 100'000;

std::vector<std::string> make_vocabulary(std::mt19937& rng) {
  static const char* syllables[] = {"ka", "ro", "mi", "te", "lo", "sa", "ne", "vi", "du", "pa", "an", "el",
                                    "or", "is", "un", "ba", "co", "de", "fi", "gu", "ha", "jo", "ly", "mo"};
  std::vector<std::string> words;
  std::uniform_int_distribution<int> count(1, 4);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(syllables) - 1);
  while (words.size() < 20'000) {
    std::string w;
    for (int n = count(rng); n > 0; --n) w += syllables[pick(rng)];
    words.push_back(w);
  }
  return words;
}

struct Fixture {
  fs::path dir;
  std::optional<Library> lib;
  std::vector<std::string> words;  // by falling frequency
  std::string folder_id;
  std::string deep_cursor;       // the cursor of page 500 of the default search (limit 50)
  std::string deep_text_cursor;  // the cursor of page 100 of a search for the commonest long word
  std::string common;            // the commonest word of four or more characters
  double common_words_ms = 0;    // keeping the common words, as a library's opening does

  Fixture() {
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "quorbit-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    lib.emplace(std::move(*Library::open(dir)));
    std::mt19937 rng(7);
    words = make_vocabulary(rng);
    // Zipf-like word choice: a few very common words, a long tail.
    std::vector<double> weights(words.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / static_cast<double>(i + 1);
    std::discrete_distribution<std::size_t> zipf(weights.begin(), weights.end());
    std::uniform_int_distribution<int> app(0, 19);
    std::uniform_int_distribution<int> tag(0, 49);
    auto& db = lib->catalog();
    FolderRegistry registry;
    for (int f = 0; f < 20; ++f) registry.folders.push_back({new_id(), fmt::format("Folder {}", f), std::nullopt});
    folder_id = registry.folders[3].id;
    for (int start = 0; start < kItems; start += 1000) {
      (void)db.exec("BEGIN");
      for (int n = start; n < start + 1000; ++n) {
        Item item;
        item.id = new_id();
        item.revision_id = new_id();
        auto t = std::chrono::sys_seconds{std::chrono::seconds(1'600'000'000 + n * 600)};
        item.created_at = quorbit::core::format_rfc3339(t);
        item.updated_at = item.created_at;
        item.title = fmt::format("Screenshot {}", n);
        item.tags = {Tag{fmt::format("tag{}", tag(rng)), TagSource::manual, item.created_at, false}};
        item.context.capture_mode = "region";
        item.context.captured_at = item.created_at;
        int a = app(rng);
        item.context.sources = {
            Source{fmt::format("App {}", a), fmt::format("com.example.app{}", a), "Window", {}, {}, {}, {}}};
        std::string text;
        for (int w = 0; w < 150; ++w) text += words[zipf(rng)] + ' ';
        item.context.ocr_text = std::move(text);
        Asset asset;
        asset.hash = std::string(64, 'a');
        asset.relative_path = asset_relative_path(asset.hash);
        asset.mime_type = "image/png";
        asset.byte_length = 1000;
        asset.width = 800;
        asset.height = 600;
        // Half images, the rest notes and colours; one item in a hundred in the trash.
        if (n % 10 < 5) {
          item.payload.value = ImagePayload{asset};
        } else if (n % 10 < 8) {
          item.payload.value = TextPayload{fmt::format("Note {}", n)};
        } else {
          item.payload.value = ColorPayload{"#A1B2C3"};
        }
        if (n % 100 == 0) item.trashed_at = item.created_at;
        (void)index::upsert(db, item);
        if (n % 3 == 0) registry.memberships[item.id] = registry.folders[static_cast<std::size_t>(n % 20)].id;
      }
      (void)db.exec("COMMIT");
    }
    (void)db.exec("BEGIN");
    (void)folders::project(db, registry);
    (void)db.exec("COMMIT");
    (void)db.exec("INSERT INTO item_search(item_search) VALUES('optimize'); PRAGMA optimize;");
    // What opening the library does once it has grown: the common words are kept.
    const auto scan = std::chrono::steady_clock::now();
    (void)index::keep_common_words(db);
    common_words_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scan).count();
    Query q;
    for (int page = 0; page < 500; ++page) {
      auto result = lib->query(q);
      q.cursor = result->next_cursor;
    }
    deep_cursor = *q.cursor;
    common = *std::find_if(words.begin(), words.end(), [](const std::string& w) { return w.size() >= 4; });
    Query t;
    t.text = common;
    for (int page = 0; page < 100; ++page) {
      auto result = lib->query(t);
      t.cursor = result->next_cursor;
    }
    deep_text_cursor = *t.cursor;
  }
  ~Fixture() {
    lib.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run(benchmark::State& state, const Query& q) {
  auto& lib = *fixture().lib;
  std::vector<double> times;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto page = lib.query(q);
    auto end = std::chrono::steady_clock::now();
    if (!page) {
      state.SkipWithError(page.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(page->items.data());
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    state.counters["total"] = static_cast<double>(page->total.value_or(0));
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

Query text_query(std::string text) {
  Query q;
  q.text = std::move(text);
  return q;
}

void BM_FirstPage(benchmark::State& state) { run(state, Query{}); }
void BM_DeepPage(benchmark::State& state) {
  Query q;
  q.cursor = fixture().deep_cursor;
  run(state, q);
}
// Prefixes of the commonest word: they match nearly every item.
void BM_Search1(benchmark::State& state) { run(state, text_query(fixture().common.substr(0, 1))); }
void BM_Search2(benchmark::State& state) { run(state, text_query(fixture().common.substr(0, 2))); }
void BM_Search3(benchmark::State& state) { run(state, text_query(fixture().common.substr(0, 3))); }
void BM_SearchCommonWord(benchmark::State& state) { run(state, text_query(fixture().common)); }
void BM_SearchCommonDeep(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.cursor = fixture().deep_text_cursor;
  run(state, q);
}
void BM_SearchWord(benchmark::State& state) { run(state, text_query(fixture().words[40])); }
void BM_SearchTwoWords(benchmark::State& state) {
  run(state, text_query(fixture().words[5] + " " + fixture().words[60]));
}
void BM_SearchRare(benchmark::State& state) { run(state, text_query(fixture().words[15'000])); }

// Searches a user makes for the first time: each repetition asks something no earlier
// one asked, so nothing the first search of a word or prefix leaves behind answers the
// next. Run with a fixed number of iterations; each takes the next of its queries.
constexpr int kFreshQueries = 40;

// Words no other benchmark searches, by falling frequency from the rank given on.
std::vector<std::string> fresh_words(std::size_t from, std::size_t step, std::size_t count) {
  const auto& f = fixture();
  auto searched = [&](const std::string& w) {
    return w == f.common || w == f.words[5] || w == f.words[40] || w == f.words[60] || w == f.words[15'000];
  };
  std::vector<std::string> out;
  for (std::size_t i = from; i < f.words.size() && out.size() < count; i += step) {
    const std::string& w = f.words[i];
    if (!searched(w) && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

void run_each(benchmark::State& state, const std::vector<Query>& queries) {
  auto& lib = *fixture().lib;
  std::vector<double> times;
  std::size_t next = 0;
  for (auto _ : state) {
    const Query& q = queries[next++ % queries.size()];
    auto start = std::chrono::steady_clock::now();
    auto page = lib.query(q);
    auto end = std::chrono::steady_clock::now();
    if (!page) {
      state.SkipWithError(page.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(page->items.data());
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["queries"] = static_cast<double>(times.size());
}

// A common word (in most items) searched for the first time, a different one each time.
void BM_FirstSearchCommonWord(benchmark::State& state) {
  std::vector<Query> queries;
  for (const auto& w : fresh_words(1, 1, kFreshQueries)) queries.push_back(text_query(w));
  run_each(state, queries);
  state.counters["keep_common_words_ms"] = fixture().common_words_ms;
}
// Two words, a common one and a less common one, a different pair each time.
void BM_FirstSearchTwoWords(benchmark::State& state) {
  const auto common = fresh_words(kFreshQueries + 10, 1, kFreshQueries);
  const auto less = fresh_words(150, 7, kFreshQueries);
  std::vector<Query> queries;
  for (std::size_t i = 0; i < std::min(common.size(), less.size()); ++i)
    queries.push_back(text_query(i % 2 ? less[i] + " " + common[i] : common[i] + " " + less[i]));
  run_each(state, queries);
}
// The first two letters of a word, a different beginning each time.
void BM_FirstSearchPrefix2(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<std::string> prefixes;
  for (const auto& w : f.words)
    if (w.size() >= 2 && w.compare(0, 2, f.common, 0, 2) != 0 &&
        std::find(prefixes.begin(), prefixes.end(), w.substr(0, 2)) == prefixes.end())
      prefixes.push_back(w.substr(0, 2));
  std::vector<Query> queries;
  for (const auto& p : prefixes) queries.push_back(text_query(p));
  run_each(state, queries);
}
void BM_SearchInTag(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.tags = {"tag7"};
  run(state, q);
}
void BM_SearchImages(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.kind = "image";
  run(state, q);
}
void BM_SearchNotes(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.kind = "text";
  run(state, q);
}
void BM_TagFilter(benchmark::State& state) {
  Query q;
  q.tags = {"tag7"};
  run(state, q);
}
void BM_AppFilter(benchmark::State& state) {
  Query q;
  q.app = "App 3";
  run(state, q);
}
void BM_KindFilter(benchmark::State& state) {
  Query q;
  q.kind = "image";
  run(state, q);
}
void BM_SearchInApp(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.app = "App 3";
  run(state, q);
}
void BM_SearchInFolder(benchmark::State& state) {
  Query q = text_query(fixture().common);
  q.folder_id = fixture().folder_id;
  run(state, q);
}
void BM_FolderFilter(benchmark::State& state) {
  Query q;
  q.folder_id = fixture().folder_id;
  run(state, q);
}
void BM_Inbox(benchmark::State& state) {
  Query q;
  q.collection = LibraryCollection::inbox;
  run(state, q);
}
void BM_Recent(benchmark::State& state) {
  Query q;
  q.collection = LibraryCollection::recent;
  run(state, q);
}
void BM_TitleSort(benchmark::State& state) {
  Query q;
  q.sort = LibrarySort::title;
  run(state, q);
}
void BM_Facets(benchmark::State& state) {
  auto& lib = *fixture().lib;
  std::vector<double> times;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto f = lib.facets(false);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(f);
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

// Writing an item's rows while the common words are kept (each write sets or clears its
// bit in every kept word): a new item, then the same item changed in place, as its
// enrichment writes it.
void BM_WriteKeepingCommonWords(benchmark::State& state) {
  auto& f = fixture();
  auto& db = f.lib->catalog();
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    Item written;
    written.id = new_id();
    written.revision_id = new_id();
    written.created_at = quorbit::core::format_rfc3339(std::chrono::sys_seconds{std::chrono::seconds(1'500'000'000)});
    written.updated_at = written.created_at;
    written.title = fmt::format("Written {}", n);
    written.context.capture_mode = "region";
    written.context.captured_at = written.created_at;
    std::string text;
    for (int w = 0; w < 150; ++w) text += f.words[static_cast<std::size_t>((n * 31 + w * w) % 3000)] + ' ';
    written.context.ocr_text = text;
    written.payload.value = TextPayload{fmt::format("Written note {}", n++)};
    auto start = std::chrono::steady_clock::now();
    (void)db.exec("BEGIN");
    (void)index::upsert(db, written);
    written.context.ocr_text += " enriched";
    (void)index::upsert(db, written);
    (void)db.exec("COMMIT");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["kept_words"] = [&] {
    auto stmt = db.prepare("SELECT COUNT(*) FROM search_terms");
    return stmt && *stmt->step() ? static_cast<double>(stmt->column_int(0)) : 0.0;
  }();
}

// A capture's write into the library: its picture file, its item file and its rows (the
// kept words' bits included), as the capture's save makes it. The look for the common
// words that a write growing the library past its mark makes due is no part of it: the
// library's owner takes it in steps between its other work (BM_CommonWordsInSteps).
void BM_CaptureWrite(benchmark::State& state) {
  auto& f = fixture();
  const std::string png = quorbit::library::testing::make_png(1280, 800, 5);
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    NewItem item;
    item.id = new_id();
    item.title = fmt::format("Screenshot written {}", n);
    item.context.capture_mode = "region";
    item.context.captured_at =
        quorbit::core::format_rfc3339(std::chrono::sys_seconds{std::chrono::seconds(1'700'000'000 + n)});
    std::string text;
    for (int w = 0; w < 150; ++w) text += f.words[static_cast<std::size_t>((n * 37 + w * w) % 3000)] + ' ';
    item.context.ocr_text = std::move(text);
    item.payload = NewImage{1280, 800};
    ++n;
    const auto start = std::chrono::steady_clock::now();
    auto made = f.lib->ingest(item, png);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!made) {
      state.SkipWithError(made.error().message.c_str());
      return;
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  state.counters["max_ms"] = times.back();
}

// The look for the common words in the steps the library's owner takes between its
// other work (a write waits for one step at most), the words kept by earlier looks
// dropped first so that every one is kept again: its longest step and its whole time
// (what a write crossing the mark waited for when the look ran inside it).
void BM_CommonWordsInSteps(benchmark::State& state) {
  auto& db = fixture().lib->catalog();
  double longest = 0, total = 0;
  int steps = 0;
  for (auto _ : state) {
    (void)db.exec("DELETE FROM search_term_rows; DELETE FROM search_terms");
    auto look = index::CommonWords::start(db, true);
    if (!look || !*look) {
      state.SkipWithError("no look for the common words was due");
      return;
    }
    for (bool done = false; !done;) {
      const auto start = std::chrono::steady_clock::now();
      auto step = (*look)->step(db);
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!step) {
        state.SkipWithError(step.error().message.c_str());
        return;
      }
      done = *step;
      longest = std::max(longest, took);
      total += took;
      ++steps;
    }
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["whole_look_ms"] = total / static_cast<double>(state.iterations());
  state.counters["steps"] = steps / static_cast<double>(state.iterations());
}

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonDeep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSearchCommonWord)->Unit(benchmark::kMillisecond)->Iterations(kFreshQueries);
BENCHMARK(BM_FirstSearchTwoWords)->Unit(benchmark::kMillisecond)->Iterations(kFreshQueries);
// The vocabulary's words begin with one of 24 syllables: 23 beginnings are left.
BENCHMARK(BM_FirstSearchPrefix2)->Unit(benchmark::kMillisecond)->Iterations(23);
BENCHMARK(BM_SearchInTag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KindFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchInApp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchInFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inbox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Facets)->Unit(benchmark::kMillisecond);
// Last: the items it writes would change the other searches' figures.
BENCHMARK(BM_WriteKeepingCommonWords)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CaptureWrite)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_CommonWordsInSteps)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
