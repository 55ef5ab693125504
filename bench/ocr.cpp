// Text capture's recognition: recognize_text of a dense 1920 x 1080 region of prose (a
// document page: 48 lines of 14 px text in two columns) on the warm engine pool, the
// path a text capture takes after its region is selected. The pool has one engine per
// processor the process may use: run it under `taskset -c 2-5` for the 4-core figure
// (target: at most 1.1 s a recognition). Beside it the tesseract command on the same
// page (its own threads on the same processors), when it is installed.
//
// The first text capture after 30 s of idle, beside a warm one, on a capture-sized
// region (14 lines of the page's left column, 960 x 330), each taken as the program
// takes one: its beginning keeps the engines warm, its region is chosen kChoosingRegion
// later, and its text is timed from then on.
//
// Counters: words_read_pct, the share of the drawn words recognised exactly; engines,
// the size of the pool; tesseract's real_time; for the capture after idle, after_idle_ms
// (the median capture after 32 s idle, the process having given back its code pages as
// the program does once quiet for 30 s), warm_ms (the median of the two taken right after
// each), after_idle_ratio (their quotient, target at most 1.5), after_long_idle_ms (once
// the engines have ended: after a long idle or when memory was short) and unprepared_ms
// (the same without the engines started at the capture's beginning, as it was before).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/process/code_pages.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"

namespace {

using namespace quorbit::platform;
namespace render = quorbit::platform::vision::testing;

struct Region {
  std::string png;
  std::vector<std::string> words;
};

// The page's prose in `columns` columns of `rows` lines on a canvas of that size.
Region page(int width, int height, int columns, int rows) {
  Region out;
  render::Canvas canvas(width, height, render::kWhite);
  const auto& words = render::prose_words();
  std::size_t k = 0;
  for (int column = 0; column < columns; ++column) {
    for (int row = 0; row < rows; ++row) {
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
}

const Region& region() {
  static const Region r = page(1920, 1080, 2, 48);
  return r;
}

const Region& capture_region() {
  static const Region r = page(960, 330, 1, 14);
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

// The peer: the tesseract command on the same page, written to a file first.
void BM_TesseractCommandDenseRegion(benchmark::State& state) {
  if (std::system("command -v tesseract >/dev/null 2>&1") != 0) {
    state.SkipWithError("the tesseract command is not installed");
    return;
  }
  const std::string stem = "/tmp/quorbit-bench-ocr-" + std::to_string(::getpid());
  std::ofstream(stem + ".png", std::ios::binary) << region().png;
  const std::string command = "tesseract '" + stem + ".png' '" + stem + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the tesseract command failed");
      break;
    }
  }
  std::ifstream in(stem + ".txt");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  state.counters["words_read_pct"] = words_read(text, region().words);
  std::remove((stem + ".png").c_str());
  std::remove((stem + ".txt").c_str());
}
BENCHMARK(BM_TesseractCommandDenseRegion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// From a text capture's beginning (its shortcut) to its region chosen: the overlay comes
// up (60 to 180 ms) and the region is dragged out; a person's drag alone takes longer.
constexpr auto kChoosingRegion = std::chrono::milliseconds(250);
// The idle spell between two text captures: longer than the idle rule's 30 s.
constexpr auto kIdleSpell = std::chrono::seconds(32);

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A text capture as the program takes it: its beginning keeps the engines warm
// (prepare_text_recognition), its region is chosen kChoosingRegion later, and its text
// is read; the time from the region chosen to the text.
double text_capture(vision::ImageAnalysis& analysis, const std::string& png, std::string* text = nullptr) {
  const auto begun = Clock::now();
  (void)analysis.prepare_text_recognition();
  std::this_thread::sleep_until(begun + kChoosingRegion);
  const auto chosen = Clock::now();
  auto got = analysis.recognize_text(png);
  const double took = ms_since(chosen);
  if (got && text) *text = std::move(*got);
  return got ? took : -1;
}

void BM_TextCaptureAfterIdle(benchmark::State& state) {
  // The program's own rule: engines idle for 30 s end, unless a text capture began less
  // than 10 minutes ago.
  vision::TextRecognizer recognizer;
  vision::ImageAnalysis analysis(recognizer);
  if (!analysis.prepare_text_recognition()) {
    state.SkipWithError("text recognition is not available");
    return;
  }
  // Each capture after idle is followed by two warm ones, so that both are taken under
  // the same load of the machine.
  const std::string& png = capture_region().png;
  (void)text_capture(analysis, png);
  std::vector<double> warm, after_idle;
  std::string text;
  for (auto _ : state) {
    std::this_thread::sleep_for(kIdleSpell);
    (void)quorbit::core::process::release_code_pages();
    after_idle.push_back(text_capture(analysis, png, &text));
    for (int i = 0; i < 2; ++i) warm.push_back(text_capture(analysis, png));
    if (after_idle.back() < 0 || *std::min_element(warm.begin(), warm.end()) < 0) {
      state.SkipWithError("text recognition failed");
      return;
    }
    state.SetIterationTime(after_idle.back() / 1e3);
  }
  // A long idle, or memory asked back: the engines have ended (here after 2 s), and the
  // capture's beginning starts them again while its region is chosen; without that
  // start, they start with its recognition.
  vision::TextRecognizer ending({.data_path = {},
                                 .workers = 0,
                                 .idle_release = std::chrono::milliseconds(2000),
                                 .kept_after_capture = std::chrono::milliseconds(0)});
  vision::ImageAnalysis ended(ending);
  (void)ended.prepare_text_recognition();
  auto wait_for_the_end = [&] {
    while (ending.engines() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  wait_for_the_end();
  const double long_idle = text_capture(ended, png);
  wait_for_the_end();
  const auto start = Clock::now();
  (void)ended.recognize_text(png);
  const double unprepared = ms_since(start);

  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  state.counters["warm_ms"] = median(warm);
  state.counters["after_idle_ms"] = median(after_idle);
  state.counters["after_idle_ratio"] = median(after_idle) / median(warm);
  state.counters["after_long_idle_ms"] = long_idle;
  state.counters["unprepared_ms"] = unprepared;
  state.counters["words_read_pct"] = words_read(text, capture_region().words);
}
BENCHMARK(BM_TextCaptureAfterIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

}  // namespace
