// The text side of one dictation: normalise the transcript, apply the user's
// replacement rules, try the local polish, and protect the text for a model request.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/dictation/output.h"
#include "core/dictation/polish.h"
#include "core/dictation/protect.h"
#include "core/dictation/replacements.h"

namespace {

using namespace quorbit::core::dictation;

// Returns n + 1 rules, since the signature rule is added after the loop: rules(0) still holds one.
// Of all these phrases only "my signature" occurs in kTranscript; the numbered ones just add rules
// to search.
std::vector<ReplacementRule> rules(int n) {
  std::vector<ReplacementRule> out;
  for (int i = 0; i < n; ++i) out.push_back({fmt::format("r{}", i), fmt::format("phrase number {}", i), "text"});
  out.push_back({"sig", "my signature", "Ada Lovelace, ada@example.com"});
  return out;
}

const std::string kTranscript =
    " [BLANK_AUDIO] please send the quarterly report to my signature before friday and copy the team, "
    "they need it for the planning meeting (music) ";

void BM_DictationText(benchmark::State& state) {
  // Compiled once before the timed loop, so the loop pays only for apply; BM_CompileReplacements
  // times the compilation.
  auto compiled = CompiledReplacements::create(rules(static_cast<int>(state.range(0))));
  const std::vector<std::string> terms = {"PostgreSQL", "Kubernetes", "Quorbit"};
  for (auto _ : state) {
    auto normalized = normalize_transcript(kTranscript);
    auto replaced = compiled->apply(normalized);
    auto local = polish_locally(replaced, AppCategory::Email, terms);
    // The ranges come from the same apply call as replaced.text, so the two must be passed
    // together; local's text may differ from it.
    auto protectedText = protect_text_keeping(replaced.text, "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", replaced.ranges);
    auto restored = protectedText.restore(protectedText.text, false);
    bool bounded = polish_output_is_bounded(replaced.text, *restored);
    benchmark::DoNotOptimize(local);
    benchmark::DoNotOptimize(bounded);
  }
}
// Runs with 1 and 101 rules, which shows how the cost grows with the rule count.
BENCHMARK(BM_DictationText)->Arg(0)->Arg(100);

void BM_CompileReplacements(benchmark::State& state) {
  // Built outside the loop to keep the string formatting out of the timing.
  auto list = rules(100);
  for (auto _ : state) benchmark::DoNotOptimize(CompiledReplacements::create(list));
}
BENCHMARK(BM_CompileReplacements);

}  // namespace
