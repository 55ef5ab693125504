// Voice-command recognition costs: building the phrase tables once, classifying a
// transcript (a linear scan of the built-in table) and grading an unrecognised one
// (the suggestion search over every prepared candidate).
#include <benchmark/benchmark.h>

#include "core/voice_commands/classifier.h"
#include "core/voice_commands/confidence.h"
#include "core/voice_commands/phrases.h"

namespace vc = quorbit::core::voice_commands;

static void BM_TablesReady(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vc::builtin_phrases().size() + vc::library_words().size());
}
BENCHMARK(BM_TablesReady);

static void BM_ClassifyCommand(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(vc::classify_with_custom("please take a screenshot of this area to the clipboard", {}));
}
BENCHMARK(BM_ClassifyCommand);

static void BM_ClassifySearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vc::classify_with_custom("find my screenshots of the login page", {}));
}
BENCHMARK(BM_ClassifySearch);

static void BM_AssessUnrecognised(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vc::assess_command("please take a screenshat of this", {}));
}
BENCHMARK(BM_AssessUnrecognised);

static void BM_AssessWithCustomPhrases(benchmark::State& state) {
  std::vector<vc::VoiceCommandPhrase> custom;
  for (int i = 0; i < 64; ++i)
    custom.push_back({"snag item " + std::string(1 + i / 26, static_cast<char>('a' + i % 26)), "region"});
  for (auto _ : state) benchmark::DoNotOptimize(vc::assess_command("snag item c", custom));
}
BENCHMARK(BM_AssessWithCustomPhrases);
