// The X11 capture back end on a 3840 × 2160 Xvfb screen painted with the test pattern:
//
//   - FullScreenToRgba: the main display grabbed into RGBA (target ≤ 50 ms p95);
//   - ShortcutToOverlayShown: a region capture's start (the whole root frozen in the X
//     server, then the overlay mapped over it on the GTK thread) to its first frame on the
//     screen, read back through X Damage by another client; none of our windows shown
//     (target ≤ 150 ms p95);
//   - HideWait: the wait for the screen to repaint under one hidden window of ours,
//     reported apart (counter hide_wait_ms);
//   - EncodePng: a 2880 × 1800 screen-like image (text lines, panels, a photo-like
//     gradient) to PNG (target ≤ 200 ms, and bytes ≤ 1.25 × libpng's defaults: counter
//     bytes_vs_default);
//   - EncodePng4KPhoto: a 3840 × 2160 screen showing a photograph to PNG (target
//     ≤ 250 ms, and bytes no more than libpng's defaults, zlib level 6, write).
//
// Run with --benchmark_repetitions=20 to read the p95 row.
#include <benchmark/benchmark.h>
#include <png.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "core/png/encode.h"
#include "desktop/capture/x11/frame_picker.h"
#include "desktop/platform/linux/screenshots/capture_backend.h"
#include "tests/support/gtk_thread.h"
#include "tests/support/screen_watch.h"
#include "tests/support/x_session.h"

namespace {

using namespace quorbit::platform;
using namespace quorbit::platform::x11;
using quorbit::desktop::capture::x11::FramePicker;
using quorbit::desktop::capture::x11::FrozenPixmaps;
using quorbit::desktop::capture::x11::PostToGtk;
using quorbit::desktop::capture::x11::Selection;
using quorbit::desktop::capture::x11::SelectionMode;
using quorbit::test_support::Child;
using quorbit::test_support::XSession;

double p95(const std::vector<double>& v) {
  auto sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(sorted.size() * 0.95))];
}

struct World {
  std::unique_ptr<XSession> session;
  std::unique_ptr<Child> painter;
  std::unique_ptr<quorbit::test_support::GtkThread> gtk;
  std::unique_ptr<FramePicker> backend;

  World() {
    session = std::make_unique<XSession>(quorbit::test_support::XSessionOptions{.width = 3840, .height = 2160});
    painter = std::make_unique<Child>(
        std::vector<std::string>{QUORBIT_BINARY_DIR "/tests/fakes/x11_client/quorbit-fake-x11-client", "--root"},
        session->name(), true);
    std::string line;
    while (painter->read_line(line) && line != "ready") {
    }
    setenv("DISPLAY", session->name().c_str(), 1);
    gtk = std::make_unique<quorbit::test_support::GtkThread>();
    backend = std::make_unique<FramePicker>(std::make_shared<CaptureBackend>(std::make_unique<ScreenCapture>(
                                                Connection::open(session->name().c_str()), OwnWindows{})),
                                            post());
  }
  ~World() {
    backend.reset();
    gtk.reset();
  }
  static PostToGtk post() { return quorbit::test_support::GtkThread::poster(); }
  void run(std::function<void()> f) { gtk->run(std::move(f)); }
};

World& world() {
  static World* w = new World;  // ended by main, before the server goes
  return *w;
}

void FullScreenToRgba(benchmark::State& state) {
  auto& screen = world().backend->screen();
  for (auto _ : state) {
    auto shot = screen.main_display(false);
    if (!shot) state.SkipWithError(shot.error().display().c_str());
    benchmark::DoNotOptimize(shot);
  }
}
BENCHMARK(FullScreenToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the capture's start to the overlay's first frame on the screen: the frozen frame
// of the whole root, the overlay mapped and drawn (it dims the screen), and the X server
// showing it, as a second client reads it back at the screen's centre.
void ShortcutToOverlayShown(benchmark::State& state) {
  auto& w = world();
  quorbit::test_support::ScreenWatch watch(w.session->name());
  const int cx = 3840 / 2 - 8, cy = 2160 / 2 - 8;
  auto centre = [&] { return watch.read(cx, cy, 16, 16); };
  const auto screen = centre();
  for (auto _ : state) {
    auto frozen = w.backend->screen().freeze(false);
    if (!frozen) {
      state.SkipWithError(frozen.error().display().c_str());
      break;
    }
    const FrozenPixmaps pixmaps{(*frozen)->picture(), (*frozen)->dimmed(), (*frozen)->width(), (*frozen)->height()};
    w.post()([&] { w.backend->overlay().start(SelectionMode::region, pixmaps, {}, 1, [](Result<Selection>) {}); });
    (void)watch.until([&] { return centre() != screen; }, std::chrono::seconds(10));
    state.PauseTiming();
    w.run([&] { w.backend->cancel_pick(); });
    (void)watch.until([&] { return centre() == screen; }, std::chrono::seconds(10));
    frozen->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(ShortcutToOverlayShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void HideWait(benchmark::State& state) {
  auto& session = *world().session;
  Display* d = XOpenDisplay(session.name().c_str());
  XSetWindowAttributes a{};
  a.background_pixel = 0xFF00FF;
  a.override_redirect = True;
  Window ours = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapRaised(d, ours);
  XSync(d, False);
  ScreenCapture screen(Connection::open(session.name().c_str()), [ours] { return std::vector<Window>{ours}; });
  std::vector<double> waits;
  for (auto _ : state) {
    auto image = screen.rgba_with_visibility({0, 0, 3840, 2160}, 3840, 2160, true);
    benchmark::DoNotOptimize(image);
    waits.push_back(double(screen.last_hide_wait().count()));
  }
  state.counters["hide_wait_ms_p95"] = p95(waits);
  XCloseDisplay(d);
}
BENCHMARK(HideWait)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screen-like picture: a window with text lines, a side panel and a photo.
RgbaImage screen_like(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint64_t seed = 7;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return std::uint32_t(seed >> 33);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      if (x < 360) {  // panel
        p[0] = 236, p[1] = 238, p[2] = 242;
      } else if (y > 1000 && x > 1800) {  // photo
        p[0] = std::uint8_t((x * 3 + y) / 7 + rnd() % 9);
        p[1] = std::uint8_t((y * 2) / 9 + rnd() % 9);
        p[2] = std::uint8_t((x + y * 5) / 11 + rnd() % 9);
      } else if (y % 28 < 16 && (x / 9 + y / 28) % 7 != 0 && rnd() % 3) {  // text
        p[0] = p[1] = p[2] = std::uint8_t(20 + rnd() % 40);
      }
    }
  }
  return image;
}

std::size_t libpng_default_size(const RgbaImage& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(std::size_t{image.width} * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x)
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = image.pixels[(std::size_t{y} * image.width + x) * 4 + k];
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

// A photograph shown full screen: a title bar and dark margins around a picture of
// smooth colour fields with sensor noise (a few levels either way in each channel).
RgbaImage photo_like(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint64_t seed = 7;
  auto rnd = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return int(seed >> 33);
  };
  auto level = [&](double v) { return std::uint8_t(std::clamp(int(v) + rnd() % 9 - 4, 0, 255)); };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      const double fx = x / double(w), fy = y / double(h);
      if (y < 40) {  // title bar
        p[0] = p[1] = p[2] = 48;
      } else if (x < 200 || x >= w - 200 || y >= h - 120) {  // margins
        p[0] = p[1] = 30, p[2] = 34;
      } else {
        p[0] = level(128 + 90 * std::sin(fx * 7 + fy * 3) + 30 * std::sin(fx * 31 + fy * 17));
        p[1] = level(120 + 80 * std::sin(fx * 5 - fy * 9 + 1) + 25 * std::cos(fx * 23 - fy * 29));
        p[2] = level(110 + 70 * std::cos(fx * 4 + fy * 11) + 20 * std::sin(fx * 41 + fy * 13));
      }
    }
  }
  return image;
}

void encode(benchmark::State& state, const RgbaImage& image, std::size_t reference) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = quorbit::core::png::encode(image, quorbit::core::png::Encoding::opaque_screen);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = double(bytes);
  state.counters["bytes_vs_default"] = double(bytes) / double(reference);
}

void EncodePng(benchmark::State& state) {
  static const RgbaImage image = screen_like(2880, 1800);
  static const std::size_t reference = libpng_default_size(image);
  encode(state, image, reference);
}
BENCHMARK(EncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodePng4KPhoto(benchmark::State& state) {
  static const RgbaImage image = photo_like(3840, 2160);
  static const std::size_t reference = libpng_default_size(image);
  encode(state, image, reference);
}
BENCHMARK(EncodePng4KPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // GDK ends the program when its server goes away under a running loop: stop it first.
  delete &world();
  return 0;
}
