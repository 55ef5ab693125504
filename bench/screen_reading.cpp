// Screen understanding on Linux: text recognition of a dense 1920 x 1080 screenshot on
// the warm engine pool (the pool has one engine per processor the process may use, so
// run it under taskset to measure 2 or 4 cores), the whole image analysis (rectangles
// and text), text measuring, and, against a real accessibility bus with the fake GTK
// program, one source enrichment and one hit test of 8 probe points.
//
// Counters: words_read_pct is the share of the screenshot's known words recognised
// exactly; engines the size of the pool; cpu_ms the processor time of the whole process
// per recognition (all engines), which a busy machine inflates far less than the time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/platform/linux/screen_reading/atspi/tests/session.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"
#include "desktop/platform/linux/screen_reading/vision/text_measure.h"

namespace {

using namespace quorbit::platform;
namespace render = quorbit::platform::vision::testing;

struct Screenshot {
  std::string png;
  std::vector<std::string> words;  // every word drawn
};

// A window-like screenshot: a toolbar, a sidebar of entries and two columns of 13 px prose.
const Screenshot& screenshot() {
  static const Screenshot shot = [] {
    Screenshot s;
    render::Canvas canvas(1920, 1080, render::kWhite);
    const auto& words = render::prose_words();
    auto put = [&](double x, double y, const std::string& text, double size, render::Colour ink) {
      canvas.text(x, y, text, size, ink);
      std::istringstream in(text);
      for (std::string w; in >> w;) s.words.push_back(w);
    };
    canvas.fill(0, 0, 1920, 48, render::kLightGrey);
    for (int i = 0; i < 8; ++i) put(20 + i * 150, 14, words[(i * 5) % words.size()], 14, render::kBlack);
    canvas.fill(0, 48, 260, 1032, render::kDarkGrey);
    for (int i = 0; i < 26; ++i) put(24, 64 + i * 38, words[(i * 3 + 1) % words.size()], 14, render::kLightGrey);
    std::size_t k = 0;
    for (int column = 0; column < 2; ++column) {
      for (int row = 0; row < 44; ++row) {
        std::string line;
        for (int i = 0; i < 10; ++i) {
          if (i) line += ' ';
          line += words[(k++ * 7) % words.size()];
        }
        put(300 + column * 810, 70 + row * 22, line, 13, render::kBlack);
      }
    }
    s.png = canvas.png();
    return s;
  }();
  return shot;
}

double words_read(const std::string& text, const std::vector<std::string>& words) {
  std::multiset<std::string> read;
  std::istringstream in(text);
  for (std::string w; in >> w;) read.insert(w);
  std::size_t found = 0;
  for (const auto& w : words) {
    if (auto it = read.find(w); it != read.end()) {
      read.erase(it);
      ++found;
    }
  }
  return 100.0 * static_cast<double>(found) / static_cast<double>(words.size());
}

void BM_RecognizeDenseScreenshot(benchmark::State& state) {
  auto& recognizer = vision::TextRecognizer::shared();
  vision::ImageAnalysis analysis(recognizer);
  if (!analysis.prepare_text_recognition()) {
    state.SkipWithError("text recognition is not available");
    return;
  }
  std::string text;
  auto process_cpu_ms = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  };
  (void)screenshot();
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    auto got = analysis.recognize_text(screenshot().png);
    if (!got) {
      state.SkipWithError(got.error().display().c_str());
      return;
    }
    text = std::move(*got);
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
  state.counters["words_read_pct"] = words_read(text, screenshot().words);
  state.counters["engines"] = static_cast<double>(recognizer.workers());
}
BENCHMARK(BM_RecognizeDenseScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_AnalyzeDenseScreenshot(benchmark::State& state) {
  vision::ImageAnalysis analysis(vision::TextRecognizer::shared());
  (void)analysis.prepare_text_recognition();
  for (auto _ : state) benchmark::DoNotOptimize(analysis.analyze_image(screenshot().png));
}
BENCHMARK(BM_AnalyzeDenseScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_MeasureText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vision::measure_text("Click here to continue", 28));
}
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond);

// The fake GTK program's window on a bus of the benchmark's own.
struct Desktop {
  atspi::testing::Program program;
  std::shared_ptr<atspi::testing::XWindows> windows = std::make_shared<atspi::testing::XWindows>();
  atspi::Reader reader{{.windows = windows}};
  quorbit::desktop::records::CaptureSource source;
  Desktop() {
    for (const auto& w : windows->windows()) {
      if (w.pid != program.pid()) continue;
      source.app = "Fake";
      source.window_title = w.title;
      source.bounds = w.frame;
      source.window_id = w.id;
      source.pid = w.pid;
    }
    // Wait until the program's tree is on the bus.
    for (int i = 0; i < 50 && reader.enrich({{source}, {}, true}, source.bounds, false).sources[0].elements.empty();
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};

Desktop& desktop() {
  static Desktop shared;
  return shared;
}

void BM_EnrichSource(benchmark::State& state) {
  auto& desktop = ::desktop();
  std::size_t elements = 0;
  for (auto _ : state)
    elements =
        desktop.reader.enrich({{desktop.source}, {}, true}, desktop.source.bounds, false).sources[0].elements.size();
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_EnrichSource)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HitTestEightProbes(benchmark::State& state) {
  auto& desktop = ::desktop();
  const auto& b = desktop.source.bounds;
  std::vector<quorbit::desktop::records::Point> probes;
  for (int i = 0; i < 8; ++i) probes.push_back({b.width * (0.1 + 0.1 * i), b.height * (0.1 + 0.08 * i)});
  std::size_t found = 0;
  for (auto _ : state) found = desktop.reader.analyze(probes, b, b.width, b.height).elements.size();
  state.counters["elements"] = static_cast<double>(found);
}
BENCHMARK(BM_HitTestEightProbes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
