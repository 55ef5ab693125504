// The library's background reading and drag-out: the text backfill's throughput over
// screenshots with real text recognition (its waits taken out, so the figure is the
// reading, the slot steps and the fills), and the start of a drag of a 1 GB recording
// (the named copy made before the drag begins: a clone where the file system can).
//
// Counters: items_per_s of the backfill; copy_mb_per_s of the drag's copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/ids/ids.h"
#include "desktop/capture/editor_capture.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/library_window/transfer.h"
#include "desktop/platform/linux/screen_reading/vision/tests/render.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_desktop.h"

namespace {

using namespace quorbit;
namespace fs = std::filesystem;
namespace ls = desktop::library_service;
namespace render = platform::vision::testing;

// A clock whose waits end at once: the backfill's pauses are its design, not its cost.
class InstantClock final : public core::Clock {
 public:
  core::SystemTime now() const override { return core::system_clock().now(); }
  core::SteadyTime steady() const override { return core::system_clock().steady(); }
  // Ignores the deadline and reports a completed wait at once, or false when a stop was already
  // requested, so a caller can still be cancelled. The two time readings stay real.
  bool sleep_until(core::SteadyTime, std::stop_token stop) override { return !stop.stop_requested(); }
};

// mkdtemp replaces the six X's in place, which is why the pattern is a mutable string; each call
// gives a new directory.
fs::path fresh_folder() {
  std::string pattern = (fs::temp_directory_path() / "quorbit-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// A 1280 × 800 window of prose.
std::string prose_png(int seed) {
  render::Canvas canvas(1280, 800, render::kWhite);
  const auto& words = render::prose_words();
  for (int row = 0; row < 30; ++row) {
    std::string line;
    // The seed shifts the starting word, so the pictures differ: row 2, column 3 with seed 5 takes
    // word 26, wrapped at the end of the list. The 30 rows start at heights 30 to 726, inside the
    // 800-pixel canvas.
    for (int i = 0; i < 9; ++i) line += words[(row * 9 + i + seed) % words.size()] + " ";
    canvas.text(40, 30 + row * 24, line, 14, render::kBlack);
  }
  return canvas.png();
}

// A headless application with its own library folder. Members initialise in declaration order, so
// data must stay above state, which is built from it, and shell above app, its handle. The
// constructor then registers what the library code looks up through the app, with the instant
// clock among it.
struct Service {
  fs::path data = fresh_folder();
  desktop::window_shell::App shell{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  desktop::window_shell::AppHandle app = shell.handle();
  std::shared_ptr<ls::LibraryState> state = std::make_shared<ls::LibraryState>(data);
  Service() {
    app.manage(state);
    app.manage(
        std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::HeadlessDesktopPlatform>()}));
    app.manage(std::make_shared<ls::EnrichmentClock>(ls::EnrichmentClock{std::make_shared<InstantClock>()}));
  }
  ~Service() { fs::remove_all(data); }
  library::Library& library() {
    auto slot = state->lock_slot();
    return *ls::store(*slot).value();
  }
};

void BM_BackfillScreenshots(benchmark::State& state) {
  constexpr int kItems = 12;
  Service service;
  if (!platform::HeadlessDesktopPlatform().prepare_text_recognition()) {
    state.SkipWithError("text recognition is not available");
    return;
  }
  std::vector<std::string> pictures;
  for (int i = 0; i < kItems; ++i) pictures.push_back(prose_png(i));
  std::size_t filled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed setup for each pass: the backfill's marker file is removed, then 12 pictures are
    // stored under new ids. Earlier items stay, so the third pass runs over a library of 36.
    fs::remove(service.data / "Library" / "cache" / "text-backfill-1.done");
    {
      // The inner block releases the slot before timing resumes and backfill_text starts.
      auto slot = service.state->lock_slot();
      for (const auto& png : pictures) {
        auto id = core::new_uuid();
        auto capture = ls::image_pending(desktop::records::EditorCapture{id, "", 1280, 800, false},
                                         std::make_shared<const std::string>(png), std::nullopt, "");
        (void)ls::persist_pending(*slot, capture);
      }
    }
    state.ResumeTiming();
    auto report = ls::backfill_text(service.app);
    // Adds the last entry of events_after, or nothing when the pass reported none.
    filled += report.events_after.empty() ? 0 : report.events_after.back();
  }
  // kIsRate divides by elapsed time, which UseRealTime makes wall time: 36 fills in 18 s would
  // show as 2 per second.
  state.counters["items_per_s"] = benchmark::Counter(static_cast<double>(filled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BackfillScreenshots)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DragStartOfAGigabyteRecording(benchmark::State& state) {
  Service service;
  auto mp4 = service.data / "job" / "recording.mp4";
  fs::create_directories(mp4.parent_path());
  {
    std::ofstream out(mp4, std::ios::binary);
    // A 24-byte MP4 ftyp box, whose first four bytes hold that size. The literal is split because
    // \x18 would otherwise take the f of ftyp as another hex digit, and the length is explicit
    // because the text contains zero bytes.
    out.write(
        "\0\0\0\x18"
        "ftypisom\0\0\0\0isommp41",
        24);
    std::string block(1 << 20, 'v');
    // 1,024 blocks of 1 MiB make the 1 GiB body.
    for (int i = 0; i < 1024; ++i) out.write(block.data(), std::streamsize(block.size()));
  }
  library::NewItem item;
  item.id = core::new_uuid();
  item.context = ls::normalize_context(std::nullopt);
  item.payload = library::NewVideo{1920, 1080, 60};
  auto stored = service.library().ingest_video(item, mp4, std::string(render::Canvas(64, 36, render::kWhite).png()));
  if (!stored) {
    state.SkipWithError(stored.error().message.c_str());
    return;
  }
  fs::remove(mp4);
  // Points the runtime directory into the service's folder before the first drag, so anything put
  // there goes when the destructor deletes that folder.
  setenv("XDG_RUNTIME_DIR", (service.data / "run").c_str(), 1);
  fs::create_directories(service.data / "run");
  for (auto _ : state) {
    auto paths = desktop::library_window::drag_paths(service.app, {item.id});
    if (!paths) {
      state.SkipWithError(paths.error().c_str());
      return;
    }
    state.PauseTiming();
    // Deletes the folder holding the named copy, untimed, so the next iteration has to make it
    // again and copies don't pile up on disk.
    fs::remove_all(paths->front().parent_path());
    state.ResumeTiming();
  }
  // Each iteration counts as 1,024 MB, so three drags taking 6 s in total would show as 512 MB per
  // second.
  state.counters["copy_mb_per_s"] =
      benchmark::Counter(1024.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DragStartOfAGigabyteRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
