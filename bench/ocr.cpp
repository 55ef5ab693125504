// Text capture's recognition: recognize_text of a dense 1920 x 1080 region of prose (a
// document page: 48 lines of 14 px text in two columns) on the warm engine pool, the
// path a text capture takes after its region is selected. The pool has one engine per
// processor the process may use: run it under `taskset -c 2-5` for the 4-core figure
// (target: at most 1.5 s a recognition).
//
// Counters: words_read_pct, the share of the drawn words recognised exactly; engines,
// the size of the pool.
#include <benchmark/benchmark.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"

namespace {

using namespace quorbit::platform;
namespace render = quorbit::platform::vision::testing;

struct Region {
  std::string png;
  std::vector<std::string> words;
};

const Region& region() {
  static const Region r = [] {
    Region out;
    render::Canvas canvas(1920, 1080, render::kWhite);
    const auto& words = render::prose_words();
    std::size_t k = 0;
    for (int column = 0; column < 2; ++column) {
      for (int row = 0; row < 48; ++row) {
        std::string line;
        for (int i = 0; i < 11; ++i) {
          if (i) line += ' ';
          line += words[(k++ * 7 + 3) % words.size()];
        }
        canvas.text(40 + column * 950, 20 + row * 22, line, 14, render::kBlack);
        std::istringstream in(line);
        for (std::string w; in >> w;) out.words.push_back(w);
      }
    }
    out.png = canvas.png();
    return out;
  }();
  return r;
}

double words_read(const std::string& text, const std::vector<std::string>& words) {
  std::multiset<std::string> read;
  std::istringstream in(text);
  for (std::string w; in >> w;) read.insert(w);
  std::size_t found = 0;
  for (const auto& w : words)
    if (auto it = read.find(w); it != read.end()) {
      read.erase(it);
      ++found;
    }
  return 100.0 * static_cast<double>(found) / static_cast<double>(words.size());
}

void BM_RecognizeDenseTextRegion(benchmark::State& state) {
  auto& recognizer = vision::TextRecognizer::shared();
  vision::ImageAnalysis analysis(recognizer);
  if (!analysis.prepare_text_recognition()) {
    state.SkipWithError("text recognition is not available");
    return;
  }
  (void)region();
  (void)analysis.recognize_text(region().png);  // warm: the engines have read once
  std::string text;
  for (auto _ : state) {
    auto got = analysis.recognize_text(region().png);
    if (!got) {
      state.SkipWithError(got.error().display().c_str());
      return;
    }
    text = std::move(*got);
  }
  state.counters["words_read_pct"] = words_read(text, region().words);
  state.counters["engines"] = static_cast<double>(recognizer.workers());
}
BENCHMARK(BM_RecognizeDenseTextRegion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace
