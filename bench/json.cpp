// Strict JSON reading and writing of an item-sized record.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json/json.h"

namespace {

using quorbit::core::json::Value;

// Builds the record both benchmarks use: short fields, 20 tag objects (tag0 to tag19) and 20,000
// letters of text, so one long string makes up most of its bytes.
std::string item_text() {
  Value item = Value::object();
  item["format_version"] = 1;
  item["id"] = "0b6f7e1c-2f44-4f0e-9a55-5b0d1f1b9c11";
  item["title"] = "Quarterly report — draft";
  item["tags"] = Value::array();
  for (int i = 0; i < 20; ++i) item["tags"].push_back({{"name", "tag" + std::to_string(i)}, {"source", "manual"}});
  item["text"] = std::string(20000, 'x');
  return quorbit::core::json::to_pretty(item);
}

// The text is built before the loop, so only parsing is timed.
void BM_ParseItem(benchmark::State& state) {
  const std::string text = item_text();
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseItem);

void BM_WritePretty(benchmark::State& state) {
  // Dereferenced without a check because the input comes straight from to_pretty.
  auto value = *quorbit::core::json::parse(item_text());
  for (auto _ : state) benchmark::DoNotOptimize(quorbit::core::json::to_pretty(value));
}
BENCHMARK(BM_WritePretty);

}  // namespace
