// Library imports against real files and a real library:
//
//   BM_ScanSelection       the scan of an image import over 2,000 folders holding 47,999
//                          files: with the selected folder itself, the 50,000 entries
//                          the scan admits at most (target for 50,000 files: at most 3 s)
//   BM_FindScreenshots     the search of a folder of 25,000 screenshots with a ledger of
//                          50,000 imported paths for the library (target: at most 1 s)
//   BM_IngestJpegs/ocr     image import jobs of 12-megapixel JPEGs into a library, without
//                          (0) and with (1) text recognition by Tesseract; counter
//                          images_per_s. OCR of a dense 1920 × 1080 region alone is
//                          bench/ocr (target: at most 1.5 s).
//   BM_OstrandLibrary      the import of 10,000 Ostrand sidecars; counter items_per_s
//
// Fixtures are made once per process and removed at exit, in /dev/shm where there is
// one, so that the library's flushes to disk do not hide the work measured (on a disk,
// every stored item waits for its fsync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/events/events.h"
#include "core/ids/ids.h"
#include "desktop/imports/library_import/job.h"
#include "desktop/imports/ostrand/ostrand_library.h"
#include "desktop/imports/screenshots/screenshots.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/headless/headless_platform.h"
#include "desktop/platform/linux/vision/image_analysis.h"
#include "desktop/platform/platform.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace {

namespace fs = std::filesystem;
namespace li = quorbit::desktop::imports::library_import;
namespace shots = quorbit::desktop::imports::screenshots;
namespace os = quorbit::desktop::imports::ostrand;
namespace ls = quorbit::desktop::library_service;
namespace shell = quorbit::desktop::window_shell;
using quorbit::platform::HeadlessPlatform;

constexpr int kIngestImages = 10;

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
struct ReadingPlatform : HeadlessPlatform {
  quorbit::platform::vision::ImageAnalysis analysis{quorbit::platform::vision::TextRecognizer::shared()};
  quorbit::platform::Result<std::string> recognize_text(std::string_view png) override {
    return analysis.recognize_text(png);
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

void BM_IngestJpegs(benchmark::State& state) {
  static const fs::path jpegs = [] {
    fs::path dir = scratch() / "jpegs";
    fs::create_directories(dir);
    // A 4000 × 3000 photograph-like picture: noise under a gradient.
    VipsImage* noise = nullptr;
    VipsImage* picture = nullptr;
    vips_gaussnoise(&noise, 4000, 3000, "mean", 128.0, "sigma", 40.0, nullptr);
    VipsImage* bands[3] = {noise, noise, noise};
    vips_bandjoin(bands, &picture, 3, nullptr);
    VipsImage* cast = nullptr;
    vips_cast_uchar(picture, &cast, nullptr);
    for (int i = 0; i < kIngestImages; ++i)
      vips_image_write_to_file(cast, (dir / fmt::format("photo-{:04}.jpg", i)).c_str(), "Q", 85 + i % 10, nullptr);
    g_object_unref(cast);
    g_object_unref(picture);
    g_object_unref(noise);
    return dir;
  }();
  bool ocr = state.range(0) == 1;
  std::int64_t images = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Service service(fmt::format("ingest-{}", ocr));
    if (ocr)
      service.handle.manage(
          std::make_shared<quorbit::platform::Shell>(quorbit::platform::Shell{std::make_shared<ReadingPlatform>()}));
    quorbit::core::RecordingEventSink events;
    li::ImportRequest request{quorbit::core::new_uuid(), {jpegs.string()}, {}};
    state.ResumeTiming();
    auto report = li::import_images_to(service.handle, events, request);
    if (!report || (*report)["imported"] != kIngestImages)
      return state.SkipWithError("the import did not store every image");
    images += kIngestImages;
  }
  state.counters["images_per_s"] = benchmark::Counter(static_cast<double>(images), benchmark::Counter::kIsRate);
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
