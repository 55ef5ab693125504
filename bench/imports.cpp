// Library imports against real files and a real library:
//
//   BM_ScanSelection       the scan of an image import over 2,000 folders holding 47,999
//                          files: with the selected folder itself, the 50,000 entries
//                          the scan admits at most (target for 50,000 files: at most 3 s)
//   BM_FindScreenshots     the search of a folder of 25,000 screenshots with a ledger of
//                          50,000 imported paths for the library (target: at most 1 s)
//   BM_IngestJpegs/ocr     1,000 12-megapixel JPEGs imported into libraries, without (0)
//                          and with (1) the enrichment of the Linux build (text
//                          recognition by Tesseract; Linux has no image labels);
//                          counters images_per_s and jpeg_mb (the mean file size), and
//                          with OCR ocr_s, the seconds of recognition an image. The
//                          import reads every picture in its own loop, before it returns,
//                          so the time measured is what a user waits for; the run fails
//                          unless every picture was read. A line on stderr after each
//                          job of 100 gives the figure so far. OCR of a dense
//                          1920 × 1080 region alone is bench/ocr (target: at most 1.5 s).
//   BM_OstrandLibrary      the import of 10,000 Ostrand sidecars; counter items_per_s
//
// Fixtures are made once per process and removed at exit, in /dev/shm where there is
// one, so that the library's flushes to disk do not hide the work measured (on a disk,
// every stored item waits for its fsync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/events/events.h"
#include "core/ids/ids.h"
#include "desktop/imports/library_import/job.h"
#include "desktop/imports/ostrand/ostrand_library.h"
#include "desktop/imports/screenshots/screenshots.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/linux/screen_reading/vision/image_analysis.h"
#include "desktop/platform/platform.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace {

namespace fs = std::filesystem;
namespace li = quorbit::desktop::imports::library_import;
namespace shots = quorbit::desktop::imports::screenshots;
namespace os = quorbit::desktop::imports::ostrand;
namespace ls = quorbit::desktop::library_service;
namespace shell = quorbit::desktop::window_shell;
using quorbit::platform::HeadlessPlatform;

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("quorbit-bench-imports-{}", ::getpid());
    fs::create_directories(d);
    std::atexit(
        [] { fs::remove_all(fs::temp_directory_path() / fmt::format("quorbit-bench-imports-{}", ::getpid())); });
    return d;
  }();
  return dir;
}

void touch(const fs::path& path) { ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// A headless application with a library service over its own data folder.
struct Service {
  shell::App app{std::make_unique<shell::HeadlessBackend>(shell::HeadlessBackend::Options{})};
  shell::AppHandle handle = app.handle();
  fs::path data;
  explicit Service(const std::string& name) : data(scratch() / name) {
    fs::remove_all(data);
    fs::create_directories(data);
    handle.manage(std::make_shared<ls::LibraryState>(data));
    handle.manage(std::make_shared<li::ImportState>());
  }
};

// Recognises text with Tesseract like the Linux platform; everything else is headless.
// It keeps how many pictures it read and the time the readings took, so that the
// benchmark shows every imported picture was read and what share of an import that is.
struct ReadingPlatform : HeadlessPlatform {
  quorbit::platform::vision::ImageAnalysis analysis{quorbit::platform::vision::TextRecognizer::shared()};
  std::atomic<std::int64_t> reads{0};
  std::atomic<std::int64_t> failures{0};
  std::atomic<std::int64_t> nanoseconds{0};
  quorbit::platform::Result<std::string> recognize_text(std::string_view png) override {
    const auto start = std::chrono::steady_clock::now();
    auto text = analysis.recognize_text(png);
    nanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++reads;
    if (!text) ++failures;
    return text;
  }
};

void BM_ScanSelection(benchmark::State& state) {
  static const fs::path root = [] {
    fs::path r = scratch() / "scan";
    for (int folder = 0; folder < 2000; ++folder) {
      fs::path dir = r / fmt::format("folder-{:04}", folder);
      fs::create_directories(dir);
      for (int file = folder == 0 ? 1 : 0; file < 24; ++file) touch(dir / fmt::format("IMG_{:04}.jpg", file));
    }
    return r;
  }();
  Service service("scan-service");
  quorbit::core::RecordingEventSink events;
  ls::ImportLibraryLease lease{service.data / "Library", ls::BusyGuard(std::make_shared<std::atomic<std::size_t>>(0))};
  li::ImportRequest request{quorbit::core::new_uuid(), {root.string()}, {}};
  li::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::size_t files = 0;
  for (auto _ : state) {
    li::ImportReport report;
    li::JobContext job{service.handle, events, lease, request, cancel, report};
    auto sources = li::scan(job);
    if (!sources) return state.SkipWithError(sources.error().c_str());
    files = sources->at(0).files.size();
    events.clear();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanSelection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_FindScreenshots(benchmark::State& state) {
  static const fs::path folder = [] {
    fs::path f = scratch() / "Screenshots";
    fs::create_directories(f);
    for (int i = 0; i < 25'000; ++i) touch(f / fmt::format("Screenshot from 2026-01-01 {:05}.png", i));
    return f;
  }();
  fs::path ledger = scratch() / "screenshot-imports.json";
  fs::path library = scratch() / "Library";
  std::vector<fs::path> remembered;
  // Half of the folder imported before, among paths of other folders.
  for (int i = 0; i < 50'000; ++i)
    remembered.push_back(i % 4 == 0 ? folder / fmt::format("Screenshot from 2026-01-01 {:05}.png", i / 2)
                                    : fs::path("/elsewhere") / fmt::format("Screenshot {}.png", i));
  fs::remove(ledger);
  if (!shots::remember(ledger, library, remembered)) return state.SkipWithError("the ledger could not be written");
  std::size_t found = 0;
  std::uint64_t already = 0;
  for (auto _ : state) {
    auto result = shots::screenshots_in(folder, shots::imported_in(ledger, library));
    if (!result) return state.SkipWithError(result.error().c_str());
    found = result->paths.size();
    already = result->already_imported;
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["already_imported"] = static_cast<double>(already);
}
BENCHMARK(BM_FindScreenshots)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// A 4000 × 3000 photograph-like picture, a different one for every seed: soft colour
// waves under fine grain, which a JPEG encoder compresses about as much as a camera's
// picture (some 3 MB at quality 90). Pure noise would make every stage far slower than
// real photographs do.
bool write_photo(const fs::path& path, int seed) {
  std::vector<VipsImage*> made;
  auto keep = [&](VipsImage* image) {
    made.push_back(image);
    return image;
  };
  VipsImage* bands[3] = {};
  bool ok = true;
  for (int band = 0; band < 3 && ok; ++band) {
    VipsImage* wave = nullptr;
    VipsImage* level = nullptr;
    ok = vips_sines(&wave, 4000, 3000, "hfreq", 0.4 + 0.37 * ((seed + band) % 9), "vfreq",
                    0.3 + 0.23 * ((seed * 7 + band * 3) % 11), nullptr) == 0 &&
         vips_linear1(keep(wave), &level, 60.0, 100.0 + 10 * band, nullptr) == 0;
    if (ok) bands[band] = keep(level);
  }
  VipsImage* colour = nullptr;
  VipsImage* grain = nullptr;
  VipsImage* grained = nullptr;
  VipsImage* pixels = nullptr;
  ok = ok && vips_bandjoin(bands, &colour, 3, nullptr) == 0 &&
       vips_gaussnoise(&grain, 4000, 3000, "mean", 0.0, "sigma", 5.0, "seed", seed, nullptr) == 0 &&
       vips_add(keep(colour), keep(grain), &grained, nullptr) == 0 &&
       vips_cast_uchar(keep(grained), &pixels, nullptr) == 0 &&
       vips_image_write_to_file(keep(pixels), path.c_str(), "Q", 90, nullptr) == 0;
  for (auto* image : made) g_object_unref(image);
  return ok;
}

// 1,000 pictures, imported by jobs of 100 into a library of their own, which is removed
// after each job: a library of 1,000 stored 12-megapixel PNGs would not fit in memory.
// Making the pictures and removing the library are not timed. QUORBIT_INGEST_IMAGES
// asks for another number of pictures (whole jobs of 100) for a quicker reading.
constexpr int kIngestJob = 100;

int ingest_images() {
  const char* asked = std::getenv("QUORBIT_INGEST_IMAGES");
  const int n = asked ? std::atoi(asked) : 1000;
  return std::max(1, n / kIngestJob) * kIngestJob;
}

void BM_IngestJpegs(benchmark::State& state) {
  const bool ocr = state.range(0) == 1;
  const fs::path jpegs = scratch() / "jpegs";
  std::int64_t images = 0;
  std::uintmax_t jpeg_bytes = 0;
  const int total = ingest_images();
  const auto reading = std::make_shared<ReadingPlatform>();
  std::chrono::duration<double> importing{0};
  for (auto _ : state) {
    for (int first = 0; first < total; first += kIngestJob) {
      state.PauseTiming();
      fs::remove_all(jpegs);
      fs::create_directories(jpegs);
      for (int i = first; i < first + kIngestJob; ++i) {
        const fs::path file = jpegs / fmt::format("photo-{:04}.jpg", i);
        if (!write_photo(file, i)) return state.SkipWithError("a picture could not be made");
        jpeg_bytes += fs::file_size(file);
      }
      auto service = std::make_unique<Service>(fmt::format("ingest-{}", ocr));
      if (ocr) service->handle.manage(std::make_shared<quorbit::platform::Shell>(quorbit::platform::Shell{reading}));
      quorbit::core::RecordingEventSink events;
      li::ImportRequest request{quorbit::core::new_uuid(), {jpegs.string()}, {}};
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      auto report = li::import_images_to(service->handle, events, request);
      importing += std::chrono::steady_clock::now() - start;
      state.PauseTiming();
      if (!report || (*report)["imported"] != kIngestJob)
        return state.SkipWithError("the import did not store every image");
      images += kIngestJob;
      // A line per job, so that a run stopped early still gives its figure.
      std::fprintf(stderr, "ingest %s: %lld images in %.1f s of import, %.3f images/s, %.2f s of OCR an image\n",
                   ocr ? "with OCR" : "without OCR", static_cast<long long>(images), importing.count(),
                   static_cast<double>(images) / importing.count(),
                   static_cast<double>(reading->nanoseconds) / 1e9 / static_cast<double>(images));
      fs::remove_all(service->data);
      service.reset();
      state.ResumeTiming();
    }
  }
  fs::remove_all(jpegs);
  state.counters["images"] = static_cast<double>(images);
  state.counters["images_per_s"] = benchmark::Counter(static_cast<double>(images), benchmark::Counter::kIsRate);
  state.counters["jpeg_mb"] = static_cast<double>(jpeg_bytes) / 1e6 / std::max<std::int64_t>(images, 1);
  if (ocr) {
    if (reading->reads != images || reading->failures != 0)
      return state.SkipWithError(
          fmt::format("{} of {} pictures read, {} failed", reading->reads.load(), images, reading->failures.load())
              .c_str());
    state.counters["ocr_s"] = static_cast<double>(reading->nanoseconds) / 1e9 / std::max<std::int64_t>(images, 1);
  }
}
BENCHMARK(BM_IngestJpegs)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_OstrandLibrary(benchmark::State& state) {
  static const fs::path root = [] {
    fs::path r = scratch() / "Ostrand";
    fs::create_directories(r / "Library");
    for (int i = 0; i < 10'000; ++i)
      std::ofstream(r / "Library" / fmt::format("2026-01-01--{:05}.json", i))
          << fmt::format(R"({{"item_id":"item-{}","title":"Note {}","body":"Some words of item {}","tags":["t{}"],)"
                         R"("payload":{{"kind":"text"}},"captured_at":"2026-01-01T00:00:00Z",)"
                         R"("created_at":"2026-01-01T00:{:02}:{:02}Z","source_application_name":"Editor"}})",
                         i, i, i, i % 50, (i / 60) % 60, i % 60);
    return r;
  }();
  std::uint64_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Service service("ostrand-service");
    state.ResumeTiming();
    auto summary = os::import_library(service.handle, root);
    if (!summary || summary->imported != 10'000) return state.SkipWithError("the import did not store every item");
    items += summary->imported;
  }
  state.counters["items_per_s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OstrandLibrary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
