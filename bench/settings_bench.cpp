// The cost of reading settings on hot paths and of changing one setting end to end
// (checked, written to settings.json with a data sync and a folder sync, published).
#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "core/events/events.h"
#include "core/settings/changes.h"

namespace {

using namespace quorbit::core;
namespace fs = std::filesystem;

struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("quorbit-settings-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    state = std::move(settings::SettingsState::open(dir / "settings.json").value());
    changes = std::make_unique<settings::SettingChanges>(*state, events);
  }
  ~Fixture() { fs::remove_all(dir); }
  fs::path dir;
  std::unique_ptr<settings::SettingsState> state;
  RecordingEventSink events;
  std::unique_ptr<settings::SettingChanges> changes;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// A feature reading one typed value before it acts.
void BM_TypedRead(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) {
    auto s = f.state->shared_snapshot();
    benchmark::DoNotOptimize(s.value()->play_feedback);
  }
}
BENCHMARK(BM_TypedRead)->ThreadRange(1, 4);

// A whole snapshot copied out (what a command returns to a page).
void BM_SnapshotCopy(benchmark::State& st) {
  auto& f = fixture();
  for (auto _ : st) benchmark::DoNotOptimize(f.state->snapshot().value());
}
BENCHMARK(BM_SnapshotCopy);

// Parsing every key from the store, as happens once per change.
void BM_ReadFromStore(benchmark::State& st) {
  auto store = fixture().state->store_copy().value();
  for (auto _ : st) benchmark::DoNotOptimize(settings::Settings::read(store));
}
BENCHMARK(BM_ReadFromStore);

// One "set_setting" from the page: check, write, sync, publish, event.
void BM_Change(benchmark::State& st) {
  auto& f = fixture();
  bool on = false;
  for (auto _ : st) {
    on = !on;
    auto r = f.changes->set_setting("play_feedback", json::Value(on));
    if (!r) st.SkipWithError(r.error().message.c_str());
  }
  f.events.clear();
}
BENCHMARK(BM_Change)->Unit(benchmark::kMicrosecond);

}  // namespace
